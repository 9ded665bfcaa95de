/*
 * Builds the set of signals that ask the program to end, blocks it for a scope or for good, and
 * tells whether one is pending. The set is taken from the actions in force at startup, so it has
 * to be built before the program changes them. Holds and the pending check then work from that
 * same set.
 */
#include "runtime/EndingSignals.h"

#include <iterator>
#include <pthread.h>

namespace varomel::runtime {

std::vector<int> endingSignalNumbers()
{
    std::vector<int> numbers(std::begin(NamedEndingSignals), std::end(NamedEndingSignals));
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        numbers.push_back(signal);
    return numbers;
}

EndingSignals EndingSignals::atStartup() noexcept
{
    EndingSignals ending;
    sigemptyset(&ending.m_set);
    const auto add = [&](int signal) {
        if (!ignoredAtStartup(signal))
            sigaddset(&ending.m_set, signal);
    };
    for (const int signal : NamedEndingSignals)
        add(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        add(signal);
    return ending;
}

bool EndingSignals::waiting() const noexcept
{
    sigset_t waiting;
    // A failed query counts as nothing pending.
    if (sigpending(&waiting) != 0)
        return false;
    // Linux keeps a blocked signal pending even where its action is to ignore it; only those of
    // the set count.
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
        if (contains(signal) && sigismember(&waiting, signal) == 1)
            return true;
    }
    return false;
}

void EndingSignals::holdInEveryThread() const noexcept
{
    pthread_sigmask(SIG_BLOCK, &m_set, nullptr);
}

SignalHold::SignalHold(const EndingSignals &ending) noexcept
{
    pthread_sigmask(SIG_BLOCK, &ending.set(), &m_previous);
}

SignalHold::~SignalHold()
{
    // Puts back the saved mask instead of unblocking the set, so the end of an inner hold leaves
    // the outer one's signals blocked.
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

bool ignoredAtStartup(int signal) noexcept
{
    struct sigaction action = {};
    // With a null new action, sigaction only reports the current one; a failed query counts as not
    // ignored.
    return sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

void makeLimitsWriteErrors() noexcept
{
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace varomel::runtime

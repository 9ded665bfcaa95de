#include "runtime/EndingSignals.h"

#include <pthread.h>

namespace varomel::runtime {

sigset_t endingSignalSet() noexcept
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : EndingSignalNumbers)
        sigaddset(&set, signal);
    return set;
}

sigset_t holdEndingSignals() noexcept
{
    const sigset_t ending = endingSignalSet();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &ending, &previous);
    return previous;
}

void restoreSignalMask(const sigset_t &mask) noexcept
{
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
}

bool endingSignalWaiting() noexcept
{
    sigset_t waiting;
    if (sigpending(&waiting) != 0)
        return false;
    for (const int signal : EndingSignalNumbers) {
        if (sigismember(&waiting, signal) == 1)
            return true;
    }
    return false;
}

void makeLimitsWriteErrors() noexcept
{
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace varomel::runtime

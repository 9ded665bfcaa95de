#include "runtime/EndingSignals.h"

#include "runtime/QuietThread.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace varomel::runtime {

// What the thread that takes the signals shares with the others: what to remove, and the
// folder changes that it waits for.
struct SignalTaking
{
    sigset_t set {};
    std::recursive_mutex changing;
    std::atomic<bool> taken = false;
    // How deep the changes of the thread that makes them nest.
    std::atomic<int> depth = 0;
    // A signal that the run's thread took itself, as it asked whether one had come: it ends
    // the program by it, once no folder is changing.
    std::atomic<int> takenHere = 0;
    std::map<unsigned long, std::function<void()>> made;
    unsigned long nextKey = 1;
};

namespace {

// Removes what the run made and ends the program by the signal, as it would have ended without
// a thread that takes them. With the changes' lock held, never let go.
[[noreturn]] void endBy(SignalTaking &taking, int signal) noexcept
{
    // The last made first.
    for (auto entry = taking.made.end(); entry != taking.made.begin();)
        (--entry)->second();
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::raise(signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::_exit(128 + signal);
}

[[noreturn]] void takeSignals(const std::shared_ptr<SignalTaking> &taking, int fd) noexcept
{
    for (;;) {
        // Seen before it is taken: until it is read it stays pending, where the run's thread
        // sees it too, and before it is read it is marked taken.
        pollfd ready = {fd, POLLIN, 0};
        if (::poll(&ready, 1, -1) <= 0)
            continue;
        taking->taken = true;
        // A folder that is changing is let become consistent first.
        taking->changing.lock();
        signalfd_siginfo info = {};
        if (::read(fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
            // The run's thread took it: it ends the program.
            taking->changing.unlock();
            continue;
        }
        endBy(*taking, static_cast<int>(info.ssi_signo));
    }
}

} // namespace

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
    if (m_taking) {
        // One that came and that the signals' thread has not yet seen is taken here.
        if (!m_taking->taken) {
            siginfo_t info = {};
            const timespec now = {0, 0};
            if (const int signal = ::sigtimedwait(&m_set, &info, &now); signal > 0) {
                m_taking->takenHere = signal;
                m_taking->taken = true;
            }
        }
        if (!m_taking->taken)
            return false;
        // The program is ending, once no folder is changing: within a change it is said, so
        // that the change ends.
        if (m_taking->depth > 0)
            return true;
        if (const int signal = m_taking->takenHere; signal > 0) {
            m_taking->changing.lock();
            endBy(*m_taking, signal);
        }
        while (true)
            ::pause();
    }
    sigset_t waiting;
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

EndingSignals::Made::~Made()
{
    if (m_taking) {
        const std::lock_guard<std::recursive_mutex> lock(m_taking->changing);
        m_taking->made.erase(m_key);
    }
}

EndingSignals::Made::Made(Made &&other) noexcept
    : m_taking(std::move(other.m_taking))
    , m_key(other.m_key)
{
}

EndingSignals::Made &EndingSignals::Made::operator=(Made &&other) noexcept
{
    if (this != &other) {
        Made gone(std::move(*this));
        m_taking = std::move(other.m_taking);
        m_key = other.m_key;
    }
    return *this;
}

EndingSignals::Made EndingSignals::remember(std::function<void()> removal) const
{
    Made made;
    if (!m_taking)
        return made;
    const std::lock_guard<std::recursive_mutex> lock(m_taking->changing);
    made.m_key = m_taking->nextKey++;
    m_taking->made.emplace(made.m_key, std::move(removal));
    made.m_taking = m_taking;
    return made;
}

namespace {

void fillClosedStandardStreams() noexcept
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

} // namespace

EndingSignals takeOnThread(const EndingSignals &ending)
{
    fillClosedStandardStreams();
    EndingSignals taken = ending;
    auto taking = std::make_shared<SignalTaking>();
    taking->set = ending.set();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &ending.set(), &previous);
    const int fd = ::signalfd(-1, &ending.set(), SFD_CLOEXEC | SFD_NONBLOCK);
    // The removals and the end of the program need little stack.
    constexpr std::size_t Stack = std::size_t(256) * 1024;
    QuietThread thread;
    if (fd < 0 || !thread.start([taking, fd] { takeSignals(taking, fd); }, Stack)) {
        if (fd >= 0)
            ::close(fd);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return ending;
    }
    thread.detach();
    taken.m_taking = std::move(taking);
    return taken;
}

FolderChange::FolderChange(const EndingSignals &ending)
    : m_taking(ending.m_taking)
{
    if (!m_taking)
        pthread_sigmask(SIG_BLOCK, &ending.set(), &m_previous);
    if (m_taking) {
        m_taking->changing.lock();
        ++m_taking->depth;
    }
}

FolderChange::~FolderChange()
{
    if (m_taking) {
        const bool outermost = --m_taking->depth == 0;
        m_taking->changing.unlock();
        // The program is ending: nothing more is done, nor said.
        if (outermost && m_taking->taken) {
            if (const int signal = m_taking->takenHere; signal > 0) {
                m_taking->changing.lock();
                endBy(*m_taking, signal);
            }
            while (true)
                ::pause();
        }
        return;
    }
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

SignalHold::SignalHold(const EndingSignals &ending) noexcept
    : m_masked(!ending.m_taking)
{
    if (m_masked)
        pthread_sigmask(SIG_BLOCK, &ending.set(), &m_previous);
}

SignalHold::~SignalHold()
{
    if (m_masked)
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

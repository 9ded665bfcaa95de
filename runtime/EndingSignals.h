// The signals by which a user, a terminal, a timer or the system asks a program to end: SIGHUP,
// SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2, SIGXCPU, SIGIO,
// SIGPWR and SIGSTKFLT, and the real-time signals SIGRTMIN to SIGRTMAX as the C library reports
// them (it keeps the first real-time numbers for itself), whose default action ends the
// program. The signals of a program's own fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
// SIGTRAP, SIGSYS) are not among them: they are blocked by nobody. The programs take them on a
// thread of their own (takeOnThread): one that comes ends the program at once, wherever it waits,
// once what the run made is removed, and waits only while a folder changes (FolderChange).
// Without that thread (a test in one process), a conversion that holds its files blocks them
// (SignalHold), so that one that comes stays pending until the run has let go. A signal that the
// parent ignored when the program started (nohup, a shell's background job, trap '' HUP) is not
// among them: it stays ignored, and nothing waits for it.
//
// SIGPIPE and SIGXFSZ are not here: they turn into write errors (makeLimitsWriteErrors).
#pragma once

#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace varomel::runtime {

// The ending signals that have names of their own.
inline constexpr int NamedEndingSignals[]
    = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGALRM, SIGVTALRM, SIGPROF,
       SIGUSR1, SIGUSR2, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT};

// Every ending signal: the named ones, then SIGRTMIN to SIGRTMAX.
std::vector<int> endingSignalNumbers();

struct SignalTaking;

class EndingSignals
{
public:
    // The signals above that were not ignored when the program started; to be read once,
    // before the program changes what any signal does.
    static EndingSignals atStartup() noexcept;

    const sigset_t &set() const noexcept { return m_set; }
    bool contains(int signal) const noexcept { return sigismember(&m_set, signal) == 1; }
    // True when one of them is pending: it came while blocked. Where a thread takes them
    // (takeOnThread) and has taken one, the program is ending: the call does not return, and
    // the caller goes no further.
    bool waiting() const noexcept;

    // Blocks them on the calling thread for good, and in every thread it starts from then on
    // (the window program does this before its toolkit starts threads).
    void holdInEveryThread() const noexcept;

    // Something the run made, removed by the thread that takes the signals (takeOnThread)
    // before the program ends by one: registered from remember to the end of the object, which
    // must come before what it removes is let go. Nothing is kept where no thread takes them.
    class Made
    {
    public:
        Made() = default;
        ~Made();
        Made(Made &&other) noexcept;
        Made &operator=(Made &&other) noexcept;

    private:
        friend class EndingSignals;
        std::shared_ptr<SignalTaking> m_taking;
        unsigned long m_key = 0;
    };
    // removal runs on the taking thread, while this one may be anywhere but in a FolderChange:
    // it must not throw, and may use only what stays valid while the Made lives.
    Made remember(std::function<void()> removal) const;

private:
    friend EndingSignals takeOnThread(const EndingSignals &ending);
    friend class FolderChange;
    friend class SignalHold;

    sigset_t m_set {};
    std::shared_ptr<SignalTaking> m_taking;
};

// The same signals, held in every thread from now on and taken on a thread of their own: one
// that comes ends the program at once, wherever the program waits (a read that never returns),
// once what the run made (remember) is removed, by that very signal. Only a FolderChange defers
// it, until its end. To be called before any other thread is started. Where no thread can be
// started, the signals are left as they were, and given back as they are. A standard stream
// that was closed when the program started is given /dev/null first, the other way round (for
// writing where it is read, for reading where it is written), so that it fails as a closed one
// does (EBADF) and the signals' descriptor, or any file opened later, never takes its number.
EndingSignals takeOnThread(const EndingSignals &ending);

// A folder passing between two consistent states (an exchange or a rename and its undo, a
// group's placement): the ending signals are blocked on this thread, and where a thread takes
// them, one that comes meanwhile is taken only once the change ends (they are blocked in every
// thread already then, and the mask is left alone). Changes nest.
class FolderChange
{
public:
    explicit FolderChange(const EndingSignals &ending);
    ~FolderChange();
    FolderChange(const FolderChange &) = delete;
    FolderChange &operator=(const FolderChange &) = delete;

private:
    sigset_t m_previous {};
    std::shared_ptr<SignalTaking> m_taking;
};

// Blocks the ending signals on the calling thread (pthread_sigmask) from its making to its end,
// when the mask that was in force before comes back and a signal that came in the meantime, and
// is pending, is delivered. Holds nest: an inner one ends before the outer one does, and the
// signal is delivered only when the outermost ends. A hold is its thread's: it ends on the
// thread that made it. Where a thread takes them, they are blocked in every thread already, and
// a hold leaves the mask alone.
class SignalHold
{
public:
    explicit SignalHold(const EndingSignals &ending) noexcept;
    ~SignalHold();
    SignalHold(const SignalHold &) = delete;
    SignalHold &operator=(const SignalHold &) = delete;

private:
    sigset_t m_previous {};
    bool m_masked = false;
};

// Whether the signal's action is to be ignored (as a parent that ignored it hands it down);
// to be asked before the program changes it.
bool ignoredAtStartup(int signal) noexcept;

// A file that grows past the size limit (ulimit -f) fails its write with "File too large"
// instead of ending the program, and a write to a closed pipe fails with "Broken pipe".
void makeLimitsWriteErrors() noexcept;

} // namespace varomel::runtime

/*
 * Starts a program with fork and exec, feeds its standard input, gathers its output and reports
 * how it ended. The constructor prepares words, environment, groups and pipes, blocks all signals
 * and forks; the child then sets itself up in becomeProgram and turns into the program. The parent
 * keeps one end of each pipe, and wait moves bytes through them until they close or the time is
 * up, then collects the process. The outcome is stored, so wait can be called again, and the
 * destructor kills and collects a child that nobody waited for.
 */
#include "tests/support/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <linux/close_range.h>
#include <map>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varomel::testing {

namespace {

// Sets the descriptor to -1 as it closes it, so a second call does nothing and poll passes over
// the entry.
void closeIfOpen(int &fd)
{
    if (fd >= 0)
        ::close(std::exchange(fd, -1));
}

// In the child, between fork and exec: only calls that are safe there.
[[noreturn]] void becomeProgram(const ChildOptions &options, pid_t parent,
                                const std::vector<gid_t> &groups, char *const *argv,
                                char *const *envp, const int in[2], const int out[2],
                                const int err[2])
{
    if (options.rightAfterFork)
        options.rightAfterFork();
    // The parent may have ended before the signal was asked for: the child has another parent
    // then, and ends.
    if (options.endsWithParent
        && (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent))
        ::_exit(125);
    // Every signal is blocked still: one that came since the fork waits, and is dropped if it
    // is one of the ignored.
    for (const int signal : options.ignoredSignals)
        std::signal(signal, SIG_IGN);
    // This set replaces the whole mask inherited from the fork, so just blockedSignals stay
    // blocked. It comes after the ignoring, since a waiting signal is delivered as soon as it is
    // unblocked.
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : options.blockedSignals)
        sigaddset(&blocked, signal);
    ::sigprocmask(SIG_SETMASK, &blocked, nullptr);
    ::umask(options.umask);
    // Limits are set before the user changes, while the child may still have the right to raise a
    // hard limit.
    for (const auto &[resource, value] : options.limits) {
        const rlimit limit {value, value};
        ::setrlimit(resource, &limit);
    }
    // Groups go first and the user id last: once the user id is given up, the right to change the
    // others is gone. A failed step ends the child with 125 instead of running the program as the
    // wrong user.
    if (options.user) {
        if (::setgroups(groups.size(), groups.data()) != 0
            || ::setresgid(options.user->gid, options.user->gid, options.user->gid) != 0
            || ::setresuid(options.user->uid, options.user->uid, options.user->uid) != 0)
            ::_exit(125);
    }
    // Opened after the change of user, as are the two files below, so that user's rights decide
    // what can be opened. The copies that dup2 makes lack O_CLOEXEC and so survive the exec.
    const int null = ::open("/dev/null", O_RDWR);
    const int inputFile = options.standardInputFile.empty()
        ? -1
        : ::open(options.standardInputFile.c_str(), O_RDONLY);
    ::dup2(in[0] >= 0 ? in[0] : inputFile >= 0 ? inputFile : null, STDIN_FILENO);
    const int outputFile = options.standardOutputFile.empty()
        ? -1
        : ::open(options.standardOutputFile.c_str(), O_WRONLY);
    ::dup2(outputFile >= 0 ? outputFile : out[1] >= 0 ? out[1] : null, STDOUT_FILENO);
    ::dup2(err[1] >= 0 ? err[1] : null, STDERR_FILENO);
    // Nothing else of the parent's (a test runner's descriptors) counts against a limit.
    ::close_range(3, ~0U, 0);
    // execve does not search PATH, and a relative program name is taken from cwd, as the chdir
    // comes first. Exit code 126 means that the folder or the program failed.
    if (::chdir(options.cwd.c_str()) == 0)
        ::execve(argv[0], argv, envp);
    ::_exit(126);
}

} // namespace

bool ChildOutcome::exited() const
{
    return finished && WIFEXITED(status);
}

int ChildOutcome::exitCode() const
{
    // Exit code 3 comes from waitpid as status 768 (3 * 256), and this gives 3 back.
    return exited() ? WEXITSTATUS(status) : -1;
}

int ChildOutcome::signal() const
{
    // A child killed at its time limit has finished false, so this gives 0 for it although status
    // holds SIGKILL.
    return finished && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

Child::Child(ChildOptions options)
    : m_input(options.standardInput.value_or(std::string()))
{
    // The pointers lead into the strings of options, which lives until the constructor returns and
    // so past the fork.
    std::vector<char *> argv;
    for (std::string &word : options.command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // The added entries stand before the inherited ones, so a lookup that takes the first match
    // finds the added value of a name that occurs twice.
    std::vector<std::string> environment = options.environment;
    for (char **entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    std::vector<char *> envp;
    envp.reserve(environment.size() + 1);
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    // When a pipe cannot be made, m_pid stays -1 and wait reports an outcome that is not finished.
    if (options.standardInput && ::pipe2(in, O_CLOEXEC) != 0)
        return;
    if (options.keepOutput && (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0))
        return;
    // Everything the child needs is made before the fork: it only makes calls that are safe
    // there.
    std::vector<gid_t> groups;
    if (options.user) {
        groups = {options.user->gid};
        groups.insert(groups.end(), options.user->groups.begin(), options.user->groups.end());
    }
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    // Taken before the fork, so that the child can tell whether its parent is still this process.
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0)
        becomeProgram(options, parent, groups, argv.data(), envp.data(), in, out, err);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // The parent gives up the child's ends: the reading end of in, the writing ends of out and
    // err. If it kept a writing end, its own reads would never come to the end of the output.
    for (int *pipe : {in, out, err}) {
        if (pipe[0] >= 0 && pipe == in)
            ::close(pipe[0]);
        if (pipe[1] >= 0 && pipe != in)
            ::close(pipe[1]);
    }
    m_in = in[1];
    m_out = out[0];
    m_err = err[0];
    // Not blocking, because a full pipe would otherwise hold the parent here while the child may
    // itself be waiting for its output to be read.
    if (m_in >= 0) {
        ::fcntl(m_in, F_SETFL, O_NONBLOCK);
        // Standard input holds its bytes from the start, as far as the pipe takes them; wait
        // gives it the rest.
        feedInput();
    }
}

void Child::feedInput()
{
    if (m_in < 0)
        return;
    // With 100000 bytes and a pipe that takes 65536 at first, m_written becomes 65536 and the pipe
    // stays open for the other 34464. Empty input writes nothing and goes straight to the close,
    // which is the end of file for the child.
    const ssize_t n = m_written < m_input.size()
        ? ::write(m_in, m_input.data() + m_written, m_input.size() - m_written)
        : 0;
    m_written += n > 0 ? static_cast<size_t>(n) : 0;
    if ((n < 0 && errno != EAGAIN) || m_written == m_input.size())
        closeIfOpen(m_in);
}

namespace {

// Looks, a millisecond apart until the limit, for a change of the child's state (waitid's
// which) that is left to be collected; code, where not 0, is the change it must be.
bool seenWithin(pid_t pid, int which, int code, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Zeroed because waitid also returns 0 when nothing has changed; si_pid is then still 0
        // and does not match.
        siginfo_t info = {};
        const int found = ::waitid(P_PID, static_cast<id_t>(pid), &info, which | WNOHANG | WNOWAIT);
        if (found == 0 && info.si_pid == pid)
            return code == 0 || info.si_code == code;
        // The time is checked after the look, so a limit of 0 still looks once.
        if ((found != 0 && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
            return false;
        ::usleep(1000);
    }
}

} // namespace

bool Child::ended() const
{
    return endedWithin(std::chrono::milliseconds(0));
}

bool Child::endedWithin(std::chrono::milliseconds limit) const
{
    // A collected child can no longer be seen by waitid, so the stored outcome is asked first.
    return m_outcome.has_value() || (m_pid > 0 && seenWithin(m_pid, WEXITED, 0, limit));
}

bool Child::stoppedWithin(std::chrono::milliseconds limit) const
{
    // An end is seen too, and is no stop.
    return !m_outcome.has_value() && m_pid > 0
        && seenWithin(m_pid, WSTOPPED | WEXITED, CLD_STOPPED, limit);
}

Child::~Child()
{
    if (m_pid > 0 && !m_outcome) {
        ::kill(m_pid, SIGKILL);
        // Collects the killed child, which would otherwise stay a zombie until the test program
        // ends.
        wait();
    }
    closeIfOpen(m_in);
    closeIfOpen(m_out);
    closeIfOpen(m_err);
}

void Child::signal(int number) const
{
    ::kill(m_pid, number);
}

ChildOutcome Child::wait(std::chrono::milliseconds limit)
{
    if (m_outcome)
        return *m_outcome;
    ChildOutcome outcome;
    if (m_pid <= 0) {
        m_outcome = outcome;
        return outcome;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The pipes are emptied before the process is waited for, since a child with a full output
    // pipe cannot end. A descendant that holds a pipe open keeps this loop going until the
    // deadline, even when the child itself has ended.
    while (m_in >= 0 || m_out >= 0 || m_err >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // poll ignores entries with a negative descriptor and leaves their revents at 0.
        pollfd fds[3] = {{m_in, POLLOUT, 0}, {m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        if (::poll(fds, 3, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0
            && errno != EINTR)
            break;
        if (m_in >= 0 && fds[0].revents != 0)
            feedInput();
        for (auto [fd, text] :
             {std::pair {&m_out, &outcome.out}, std::pair {&m_err, &outcome.err}}) {
            const int index = fd == &m_out ? 1 : 2;
            if (*fd < 0 || fds[index].revents == 0)
                continue;
            // One read for each turn of the loop, so neither stream holds up the other or the
            // input.
            char buffer[65536];
            const ssize_t n = ::read(*fd, buffer, sizeof buffer);
            if (n > 0)
                text->append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                closeIfOpen(*fd);
        }
    }
    closeIfOpen(m_in);
    int status = 0;
    for (;;) {
        // Tried before the deadline is looked at, so a child that ended during the loop above
        // still counts as finished.
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            outcome.finished = true;
            break;
        }
        if (done < 0 && errno != EINTR)
            break;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(m_pid, SIGKILL);
            // SIGKILL cannot be caught, so this waits without a limit; finished stays false.
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
            break;
        }
        ::usleep(1000);
    }
    outcome.status = status;
    closeIfOpen(m_out);
    closeIfOpen(m_err);
    m_outcome = outcome;
    return outcome;
}

ChildOutcome runChild(ChildOptions options, std::chrono::milliseconds limit)
{
    Child child(std::move(options));
    return child.wait(limit);
}

namespace {

// The copies, removed when the test program ends.
struct Copies
{
    // The value is empty where the copy failed, so a failed program is not tried again.
    std::map<std::string, std::string> byProgram;
    ~Copies()
    {
        for (const auto &[program, copy] : byProgram) {
            if (!copy.empty()) {
                ::unlink(copy.c_str());
                ::rmdir(copy.substr(0, copy.rfind('/')).c_str());
            }
        }
    }
};

} // namespace

std::string reachableCopy(const std::string &program)
{
    static Copies made;
    std::map<std::string, std::string> &copies = made.byProgram;
    if (const auto found = copies.find(program); found != copies.end())
        return found->second;
    std::string copy;
    // /tmp is every user's (1777), and the folder made there is 0755.
    char folder[] = "/tmp/varomel-program-XXXXXX";
    if (::mkdtemp(folder) && ::chmod(folder, 0755) == 0) {
        // For "/root/build/tool" this is the new folder followed by "/tool". A name without a
        // slash is taken whole, as npos + 1 is 0.
        const std::string target
            = std::string(folder) + '/' + program.substr(program.rfind('/') + 1);
        std::error_code failed;
        if (std::filesystem::copy_file(program, target, failed)
            && ::chmod(target.c_str(), 0755) == 0)
            copy = target;
    }
    copies[program] = copy;
    return copy;
}

} // namespace varomel::testing

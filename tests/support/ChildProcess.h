// One way for the tests to run a program, the converter above all, as a process: the folder
// and the words as the system's bytes ,
// and, where asked, another user, a umask, resource limits, signals ignored as a parent that
// ignored them would hand them down, standard input, more of an environment (a preloaded
// library), an end with the test and a time limit. A child starts without being waited for, so
// that tests can run many at once, signal one at a chosen moment, or see it stopped.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace varomel::testing {

struct Credentials
{
    uid_t uid;
    gid_t gid;
    // More groups than gid.
    std::vector<gid_t> groups = {};
};

struct ChildOptions
{
    std::string cwd;
    // The program and its words.
    std::vector<std::string> command;
    std::optional<Credentials> user = std::nullopt;
    mode_t umask = 022;
    // setrlimit's resource and the limit, soft and hard alike.
    std::vector<std::pair<int, rlim_t>> limits = {};
    // Ignored in the child before the program starts, as nohup or a shell's background job do.
    // Every signal is blocked from before the fork until they are, so that none sent at once
    // can come before them.
    std::vector<int> ignoredSignals = {};
    // Left blocked when the program starts, as a parent that blocked them hands them down.
    std::vector<int> blockedSignals = {};
    // Called in the child right after the fork, before anything else (only calls that are safe
    // there): for tests of the runner itself.
    void (*rightAfterFork)() = nullptr;
    // What standard input holds; /dev/null where nothing is given.
    std::optional<std::string> standardInput = std::nullopt;
    // A file opened as standard input instead, where given.
    std::string standardInputFile = {};
    // A file that standard output is written to instead of being kept (/dev/full, say).
    std::string standardOutputFile = {};
    // NAME=value, added to the environment.
    std::vector<std::string> environment = {};
    // Standard output and error are kept; otherwise they go to /dev/null.
    bool keepOutput = true;
    // Killed when the thread that started it ends (PR_SET_PDEATHSIG), a test killed at its
    // timeout too; one whose starter has ended already does not start.
    bool endsWithParent = false;
};

struct ChildOutcome
{
    bool finished = false; // within the time given; a child that was not is killed
    int status = 0; // as waitpid gives it
    std::string out;
    std::string err;

    bool exited() const;
    int exitCode() const; // -1 when it did not exit
    int signal() const; // the signal that ended it, or 0
};

class Child
{
public:
    explicit Child(ChildOptions options);
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    pid_t pid() const { return m_pid; }
    // True once the program has ended (wait still gives its outcome).
    bool ended() const;
    // Whether it ends within the limit; it is neither killed nor collected, so that a test can
    // first undo what holds it. For children whose output is not kept, or is small.
    bool endedWithin(std::chrono::milliseconds limit) const;
    // Whether it is seen stopped (SIGSTOP, and every thread of it) within the limit; it stays
    // reported, and a stop that it is continued from passes.
    bool stoppedWithin(std::chrono::milliseconds limit) const;
    void signal(int number) const;
    // Feeds standard input, collects the output, and waits for the end.
    ChildOutcome wait(std::chrono::milliseconds limit = std::chrono::seconds(60));

private:
    void feedInput();

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_input;
    size_t m_written = 0;
    std::optional<ChildOutcome> m_outcome;
};

// Starts and waits.
ChildOutcome runChild(ChildOptions options,
                      std::chrono::milliseconds limit = std::chrono::seconds(60));

// A copy of the program in a folder that every user can reach (mode 0755 up to the root), for
// tests that run it as other users wherever the project was built (under /root, or a home of
// mode 0700); empty when no such folder can be made. Made once for each program.
std::string reachableCopy(const std::string &program);

} // namespace varomel::testing

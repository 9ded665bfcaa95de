// Runs cut short, and runs among other users: signals at random moments, kills, and a member of
// a shared folder's group who keeps putting links where the run's files are.
#include "conversion/ConversionRun.h"
#include "runtime/EndingSignals.h"
#include "runtime/files/NumberedTextFiles.h"
#include "runtime/files/ReplacementFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ReadmeRules.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestRandom.h"
#include "tests/support/TestTexts.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <regex>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace varomel {
namespace {

using testing::TempDir;

using testing::Credentials;

// A program started in a directory, as another user where one is given; its messages are not
// what these tests look at.
class Child
{
public:
    Child(const std::string &cwd, std::vector<std::string> command,
          std::optional<Credentials> user = std::nullopt, mode_t umask = 022,
          std::vector<int> ignoredSignals = {}, std::vector<int> blockedSignals = {})
        : m_child({.cwd = cwd,
                   .command = std::move(command),
                   .user = std::move(user),
                   .umask = umask,
                   .ignoredSignals = std::move(ignoredSignals),
                   .blockedSignals = std::move(blockedSignals),
                   .keepOutput = false})
    {
    }
    void signal(int number) const { m_child.signal(number); }
    int wait() { return m_child.wait(std::chrono::minutes(2)).status; }

private:
    testing::Child m_child;
};

std::vector<std::string> convertCommand(const std::string &input)
{
    return {std::string(VAROMEL_CONVERT_PATH), input};
}

std::string randomLines(testing::TestRandom &random, int count)
{
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += std::string(1, char('0' + random.bounded(3))) + '\n';
    return lines;
}

// How long one whole run takes here, so that the moments chosen fall inside runs.
std::chrono::microseconds runLength(const TempDir &cwd, const std::string &input)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i)
        Child(cwd.path(), convertCommand(input)).wait();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now()
                                                                 - start)
        / 5;
}

// Runs of 250000 lines; under the sanitizers, which make every run many times slower, of fewer,
// so that the trials end in time. The moments are chosen from the length of a run either way.
#ifdef VAROMEL_SANITIZED
constexpr int RunLines = 50000;
#else
constexpr int RunLines = 250000;
#endif

class InterruptedRuns : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testing::TestRandom random(20261218);
        input = randomLines(random, RunLines);
        inputs.write(std::string("in.txt"), input);
        expected = testing::readmeResultFile(input);
        length = runLength(cwd, inputs.filePath(std::string("in.txt")));
        cwd.write(std::string("Varomel.txt"), "kept\n");
    }

    std::chrono::microseconds randomMoment(testing::TestRandom &random) const
    {
        return std::chrono::microseconds(
            random.bounded(std::uint64_t(length.count() * 12 / 10) + 1));
    }

    std::string input;
    std::string expected;
    TempDir inputs;
    TempDir cwd;
    std::chrono::microseconds length {};
};

// Every signal that asks the program to end, at any moment, in a run to Varomel.txt and in a
// run to an output of the user's choosing: the run ends by that signal, leaves no file of its
// own behind, and the output is the old one or, after its rename, the whole new one.
TEST_F(InterruptedRuns, ASignalAtAnyMomentLeavesTheOldResultOrTheWholeNewOneAndNothingElse)
{
    testing::TestRandom random(7);
    const std::string folder = cwd.path();
    const std::string inputPath = (inputs.filePath("in.txt"));
    cwd.write(std::string("codes.txt"), "kept\n");
    int interrupted = 0;
    const std::vector<int> endingSignals = runtime::endingSignalNumbers();
    for (size_t trial = 0; trial < 4 * endingSignals.size(); ++trial) {
        const int signal = endingSignals[trial % endingSignals.size()];
        // Every other run writes an output of the user's choosing, which holds them the same.
        const bool toOutput = trial / endingSignals.size() % 2 == 1;
        const std::string output = toOutput ? "codes.txt" : "Varomel.txt";
        Child run(
            folder,
            toOutput ? std::vector<std::string> {VAROMEL_CONVERT_PATH, "-o", "codes.txt", inputPath}
                     : convertCommand(inputs.filePath("in.txt")));
        std::this_thread::sleep_for(randomMoment(random));
        run.signal(signal);
        const int status = run.wait();
        const std::string result = cwd.read(output);
        ASSERT_EQ(cwd.entries(), std::vector<std::string>({"Varomel.txt", "codes.txt"}))
            << "trial " << trial << ", signal " << signal;
        if (WIFEXITED(status)) {
            // The signal came after the program had ended.
            EXPECT_EQ(WEXITSTATUS(status), 0) << "trial " << trial;
            EXPECT_EQ(testing::firstDifference(result, expected), "") << "trial " << trial;
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), signal) << "trial " << trial << ": ends by the signal";
            EXPECT_TRUE(result == "kept\n" || result == expected)
                << "trial " << trial << ": the result is torn";
            interrupted += result == "kept\n" ? 1 : 0;
        }
        if (result != "kept\n")
            cwd.write(output, "kept\n");
    }
    EXPECT_GT(interrupted, 0) << "no signal fell inside a run";
}

// A batch of FILEs converted into a folder out/ of old outputs ("kept"), and how long it
// takes here.
struct Batch
{
    static constexpr int Files = 8;
    TempDir dir;
    std::vector<std::string> names;
    std::vector<std::string> command = {VAROMEL_CONVERT_PATH, "-t", "out"};
    std::vector<std::string> expectedCodes;
    std::chrono::microseconds length {};

    explicit Batch(testing::TestRandom &random)
    {
        EXPECT_EQ(::mkdir(dir.filePath("out").c_str(), 0755), 0);
        for (int k = 0; k < Files; ++k) {
            const std::string name = "f" + std::to_string(k) + ".txt";
            const std::string lines = randomLines(random, RunLines / Files);
            dir.write(name, lines);
            names.push_back(name);
            command.push_back(name);
            expectedCodes.push_back(testing::readmeResultFile(lines));
        }
        const auto start = std::chrono::steady_clock::now();
        Child(dir.path(), command).wait();
        length = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        keep();
    }
    // Every output back to its old version.
    void keep() const
    {
        for (const std::string &name : names)
            dir.write("out/" + name, "kept\n");
    }
    std::chrono::microseconds moment(testing::TestRandom &random) const
    {
        return std::chrono::microseconds(random.bounded(std::uint64_t(length.count()) + 1));
    }
};

// The same in a batch, whose outputs are put in place a group at a time: every output is its
// old version or its whole new one, and nothing of the batch's own is left.
TEST(InterruptedBatch, ASignalAtAnyMomentLeavesEachOutputOldOrWholeAndNothingElse)
{
    testing::TestRandom random(11);
    const Batch batch(random);
    int interrupted = 0;
    for (const int signal : runtime::endingSignalNumbers()) {
        Child run(batch.dir.path(), batch.command);
        std::this_thread::sleep_for(batch.moment(random));
        run.signal(signal);
        const int status = run.wait();
        ASSERT_EQ(testing::entriesOf(batch.dir.filePath("out")), batch.names)
            << "signal " << signal;
        ASSERT_TRUE(WIFEXITED(status) || WTERMSIG(status) == signal) << "signal " << signal;
        for (size_t k = 0; k < batch.names.size(); ++k) {
            const std::string result = batch.dir.read("out/" + batch.names[k]);
            if (WIFEXITED(status))
                EXPECT_EQ(testing::firstDifference(result, batch.expectedCodes[k]), "");
            else
                EXPECT_TRUE(result == "kept\n" || result == batch.expectedCodes[k])
                    << "signal " << signal << ": " << batch.names[k] << " is torn";
            interrupted += result == "kept\n" ? 1 : 0;
        }
        batch.keep();
    }
    EXPECT_GT(interrupted, 0) << "no signal fell inside a batch";
}

// What a kill leaves of a batch is removed by the next run that writes into that folder: a
// batch, or a run of one FILE into another output there.
TEST(InterruptedBatch, WhatAKillLeavesIsRemovedByTheNextRunThere)
{
    testing::TestRandom random(13);
    const Batch batch(random);
    int leftSomething = 0;
    for (int trial = 0; trial < 40; ++trial) {
        Child run(batch.dir.path(), batch.command);
        std::this_thread::sleep_for(batch.moment(random));
        run.signal(SIGKILL);
        run.wait();
        const std::vector<std::string> left = testing::entriesOf(batch.dir.filePath("out"));
        leftSomething += left.size() > batch.names.size() ? 1 : 0;
        const bool single = trial % 2 == 0;
        const int status = single
            ? Child(batch.dir.path(), {VAROMEL_CONVERT_PATH, "-o", "out/other", batch.names[0]})
                  .wait()
            : Child(batch.dir.path(), batch.command).wait();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        std::vector<std::string> outputs = batch.names;
        if (single)
            outputs.emplace_back("other");
        ASSERT_EQ(testing::entriesOf(batch.dir.filePath("out")), outputs)
            << "trial " << trial << ": left " << testing::join(left, " ");
        ::unlink(batch.dir.filePath("out/other").c_str());
        batch.keep();
    }
    EXPECT_GT(leftSomething, 0) << "no kill fell inside a batch";
}

// A signal that the parent ignored (nohup, a shell's background job, trap '' HUP) stays
// ignored: a run neither gives up its wait for a held folder nor fails because of it, and the
// result is the whole new one. One that the parent also blocked (and that stays pending, as an
// ignored signal that is blocked does) is ignored all the same.
TEST_F(InterruptedRuns, ASignalThatTheParentIgnoredChangesNothing)
{
    testing::TestRandom random(5);
    const std::string folder = cwd.path();
    for (const int signal : runtime::endingSignalNumbers()) {
        for (const auto &[waiting, blocked] : {std::pair {true, false}, std::pair {true, true},
                                               std::pair {false, false}, std::pair {false, true}}) {
            std::optional<runtime::NumberedTextFiles> holder;
            std::unique_ptr<runtime::FolderTurn> turn;
            if (waiting) {
                holder.emplace(folder);
                turn = holder->takeFolder(".", {}, nullptr);
            }
            Child run(folder, convertCommand(inputs.filePath("in.txt")), std::nullopt, 022,
                      {signal}, blocked ? std::vector<int> {signal} : std::vector<int> {});
            std::this_thread::sleep_for(waiting ? std::chrono::microseconds(100000)
                                                : randomMoment(random));
            run.signal(signal);
            if (waiting) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                turn.reset();
            }
            const int status = run.wait();
            ASSERT_TRUE(WIFEXITED(status))
                << "signal " << signal << (waiting ? " while waiting" : "")
                << (blocked ? ", blocked" : "");
            EXPECT_EQ(WEXITSTATUS(status), 0) << "signal " << signal;
            EXPECT_EQ(testing::firstDifference(cwd.read("Varomel.txt"), expected), "")
                << "signal " << signal;
            EXPECT_EQ(cwd.entries(), std::vector<std::string>({"Varomel.txt"}));
            cwd.write(std::string("Varomel.txt"), "kept\n");
        }
    }
}

// The runner sets the ignored signals before any signal can reach the child: one that comes
// right after the fork (here the child's own, before anything else) is dropped, not taken at
// its default action.
TEST(ChildRunner, ASignalRightAfterTheForkComesAfterTheIgnoredOnesAreSet)
{
    const testing::ChildOutcome outcome = testing::runChild({
        .cwd = "/",
        .command = {VAROMEL_CONVERT_PATH, "--version"},
        .ignoredSignals = {SIGUSR1},
        .rightAfterFork = [] { ::raise(SIGUSR1); },
        .keepOutput = false,
    });
    EXPECT_EQ(outcome.signal(), 0) << "ended by the signal";
    EXPECT_EQ(outcome.exitCode(), 0);
}

// A kill cannot be caught; what it leaves is removed by the next run that gets as far as the
// folder, whether that run succeeds or fails, and never piles up; a run whose input cannot be
// opened touches nothing there.
TEST_F(InterruptedRuns, WhatAKillLeavesIsRemovedByTheNextRun)
{
    testing::TestRandom random(11);
    int leftSomething = 0;
    for (int trial = 0; trial < 80; ++trial) {
        Child run(cwd.path(), convertCommand(inputs.filePath("in.txt")));
        std::this_thread::sleep_for(randomMoment(random));
        run.signal(SIGKILL);
        run.wait();
        const std::vector<std::string> left = cwd.entries();
        leftSomething += left.size() > 1 ? 1 : 0;
        for (const std::string &name : left) {
            static const std::regex leftover(R"(Varomel\.txt|Convert\.txt|\.Varomel\.txt\.)"
                                             + std::string(runtime::TemporaryMarker)
                                             + "[0-9a-z]{12}");
            EXPECT_TRUE(std::regex_match(name, leftover)) << name;
        }
        // Every other next run fails at once, on an input that is missing: it touches nothing
        // in the folder, and what the kill left waits for a run that gets as far as the folder.
        const bool failing = trial % 2 == 0;
        if (failing) {
            const int status
                = Child(cwd.path(), convertCommand(inputs.filePath("missing.txt"))).wait();
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 1);
            ASSERT_EQ(cwd.entries(), left) << "trial " << trial << ": a failed run touched it";
        }
        const int status = Child(cwd.path(), convertCommand(inputs.filePath("in.txt"))).wait();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        ASSERT_EQ(cwd.entries(), std::vector<std::string>({"Varomel.txt"}))
            << "trial " << trial << ": left " << testing::join(left, " ");
    }
    EXPECT_GT(leftSomething, 0) << "no kill fell inside a run";
}

// Two members of one group, and the program where both can reach it; as root, who can act as
// either.
class SharedFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root, to act as two users";
        program = testing::reachableCopy(VAROMEL_CONVERT_PATH);
        if (program.empty())
            GTEST_SKIP() << "no folder that every user can reach could be made for the program";
    }
    std::string program;
    const Credentials user {40001, 40000};
    const Credentials other {40002, 40000};
};

// Another member of a shared folder's group who, until killed, keeps renaming a link to a file
// over the work file and over every other entry of a run's names (anything but folders). It
// makes the calls itself rather than through a shell's ln and mv, so that it lands often
// enough even on a machine busy with other tests, and pauses at random between its rounds, so
// that some runs miss it.
class Attacker
{
public:
    Attacker(const std::string &folder, const std::string &target, const Credentials &member)
    {
        const std::string swap = folder + "/.swap";
        const pid_t test = ::getpid();
        m_pid = ::fork();
        if (m_pid != 0)
            return;
        const gid_t groups[] = {member.gid};
        if (::setgroups(1, groups) != 0 || ::setresgid(member.gid, member.gid, member.gid) != 0
            || ::setresuid(member.uid, member.uid, member.uid) != 0)
            ::_exit(127);
        // Gone with the test, should it end without its destructors (the new user's ids clear
        // what was set before).
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != test)
            ::_exit(0);
        ::umask(002);
        std::minstd_rand random(::getpid());
        std::uniform_int_distribution<useconds_t> pause(0, 16000);
        const std::string prefix = ".Varomel.txt.";
        for (;;) {
            std::vector<std::string> names {folder + "/" += conversion::WorkFileName};
            if (DIR *entries = ::opendir(folder.c_str())) {
                while (const dirent *entry = ::readdir(entries))
                    if (entry->d_type != DT_DIR
                        && std::string_view(entry->d_name).starts_with(prefix))
                        names.push_back(folder + "/" += entry->d_name);
                ::closedir(entries);
            }
            for (const std::string &name : names) {
                ::unlink(swap.c_str());
                if (::symlink(target.c_str(), swap.c_str()) == 0)
                    ::rename(swap.c_str(), name.c_str());
            }
            ::usleep(pause(random));
        }
    }
    ~Attacker()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Attacker(const Attacker &) = delete;
    Attacker &operator=(const Attacker &) = delete;

private:
    pid_t m_pid = -1;
};

// A folder shared by a group (mode 2775), in which another member keeps renaming links to a
// file that only the user can read over the run's work file and its temporaries. No result
// ever holds anything but the codes of the input, and a run whose file was replaced fails.
TEST_F(SharedFolder, LinksSwappedInByAnotherMemberNeverReachTheResult)
{
    TempDir top;
    ::chmod(top.path().c_str(), 0755);
    const std::string shared = (top.filePath(std::string("shared")));
    ASSERT_EQ(::mkdir(shared.c_str(), 0775), 0);
    ASSERT_EQ(::chown(shared.c_str(), 0, user.gid), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 02775), 0);

    // The user's private file, and the input: the same length, digits whose codes differ.
    const std::string privateFile = (top.filePath(std::string("private.txt")));
    const std::string secret = testing::repeated("2\n", 100000);
    const std::string inputPath = shared + "/in.txt";
    const std::string input = testing::repeated("0\n1\n", 50000);
    for (const auto &[path, content] :
         {std::pair {privateFile, secret}, std::pair {inputPath, input}}) {
        testing::writeFile(path, content);
        ASSERT_EQ(::chown(path.c_str(), user.uid, user.gid), 0);
    }
    ::chmod(privateFile.c_str(), 0600);
    ::chmod(inputPath.c_str(), 0664);
    const std::string expected = testing::readmeResultFile(input);

    // The other member: a link to the private file, renamed over every name the run uses.
    const Attacker attacker(shared, privateFile, other);

    int replaced = 0;
    std::string lastResult;
    // Until the attack has both landed and been missed a few times; bounded, however seldom.
    int succeeded = 0;
    for (int run = 0; run < 300 && (replaced < 10 || succeeded < 10); ++run) {
        Child conversion(shared, {program, "in.txt"}, user, 002);
        const int status = conversion.wait();
        ASSERT_TRUE(WIFEXITED(status)) << "run " << run;
        struct stat info = {};
        const bool exists = ::lstat((shared + "/Varomel.txt").c_str(), &info) == 0;
        if (WEXITSTATUS(status) == 0) {
            ASSERT_TRUE(exists && S_ISREG(info.st_mode)) << "run " << run;
            lastResult = testing::readFile(shared + "/Varomel.txt");
            ASSERT_EQ(testing::firstDifference(lastResult, expected), "")
                << "run " << run << ": not the input's codes";
            ++succeeded;
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 1) << "run " << run;
            ++replaced;
            // The result stays as it was: whatever took its name is not the user's result.
            if (exists && S_ISREG(info.st_mode) && info.st_uid == user.uid) {
                const std::string now = testing::readFile(shared + "/Varomel.txt");
                EXPECT_TRUE(now == lastResult || now == expected) << "run " << run;
            }
        }
        EXPECT_FALSE(exists && S_ISLNK(info.st_mode) && WEXITSTATUS(status) == 0)
            << "run " << run << ": a link was put in place of the result";
    }
    // The attack is real: some runs found their files replaced. (How many of the others ended
    // while it went on depends on how busy the machine is; each of those was checked above.)
    EXPECT_GT(replaced, 0);
}

// In a folder that a group may write, without the sticky bit, a co-user can rename a user's
// own folder to the name of a run's private folder; the user's next run, the user's or root's,
// leaves it with all in it, whatever its bits and whatever it holds: files named as new versions
// were named before they carried their folder's letters, a hard link to a file of the user's. An
// empty folder of mode 0700 may be taken for an empty one of a run's. For each name that a run
// makes (a plain run's, an output's, a group's) and each run that sweeps it.
TEST_F(SharedFolder, AFolderRenamedToAPrivateFoldersNameIsLeftWithAllInIt)
{
    const std::string random = "aaaaaaaaaaaa";
    const std::string marker = runtime::TemporaryMarker;
    const struct
    {
        std::vector<std::string> arguments;
        std::string disguise;
    } runs[] = {
        {{"in.txt"}, ".Varomel.txt." + marker + random},
        {{"in.txt"}, "." + marker + random},
        {{"-o", "out.txt", "in.txt"}, ".out.txt." + marker + random},
        {{"-o", "out.txt", "in.txt"}, "." + marker + random},
        {{"-S", ".c", "in.txt", "two.txt"}, "." + marker + random},
        {{"-S", ".c", "in.txt", "two.txt"}, ".out.txt." + marker + random},
    };
    const struct
    {
        const char *bits;
        std::vector<std::string> files; // "link" is a hard link to notes.txt beside the folder
        bool mayGo;
    } holdings[] = {
        {"755", {"new"}, false},  {"700", {"new", "notes.txt"}, false},
        {"700", {"new"}, false},  {"700", {"new", "new.1"}, false},
        {"700", {"link"}, false}, {"700", {"new-" + random + ".1", "new"}, false},
        {"700", {}, true},
    };
    for (const bool asRoot : {false, true}) {
        for (const auto &run : runs) {
            for (const auto &holding : holdings) {
                TempDir top;
                ::chmod(top.path().c_str(), 0755);
                const std::string shared = top.filePath("shared");
                ASSERT_EQ(::mkdir(shared.c_str(), 0775), 0);
                ASSERT_EQ(::chown(shared.c_str(), 0, user.gid), 0);
                ASSERT_EQ(::chmod(shared.c_str(), 0775), 0);
                const std::optional<Credentials> owner
                    = asRoot ? std::nullopt : std::optional<Credentials>(user);
                std::string make
                    = "mkdir proj && echo mine > notes.txt && echo 1 > in.txt && echo 2 > two.txt";
                for (const std::string &file : holding.files) {
                    make += file == "link" ? " && ln notes.txt proj/new"
                                           : " && echo mine > proj/" + file;
                }
                make += std::string(" && chmod ") + holding.bits + " proj";
                ASSERT_EQ(WEXITSTATUS(Child(shared, {"/bin/sh", "-c", make}, owner, 022).wait()),
                          0);
                ASSERT_EQ(WEXITSTATUS(
                              Child(shared, {"/bin/mv", "proj", run.disguise}, other, 002).wait()),
                          0);
                std::vector<std::string> command = {program};
                command.insert(command.end(), run.arguments.begin(), run.arguments.end());
                const int status = Child(shared, command, owner, 022).wait();
                const std::string what = std::string(asRoot ? "root" : "user") + ", "
                    + testing::join(run.arguments, " ") + ", " + run.disguise + ", " + holding.bits
                    + " " + testing::join(holding.files, " ");
                EXPECT_EQ(WEXITSTATUS(status), 0) << what;
                const std::string folder = shared + "/" += run.disguise;
                if (holding.mayGo && ::access(folder.c_str(), F_OK) != 0)
                    continue;
                std::vector<std::string> kept;
                for (const std::string &file : holding.files)
                    kept.push_back(file == "link" ? "new" : file);
                std::sort(kept.begin(), kept.end());
                ASSERT_EQ(testing::entriesOf(folder), kept) << what << ": the folder was swept";
                for (const std::string &file : kept)
                    EXPECT_EQ(testing::readFile(folder + "/" += file), "mine\n") << what;
                struct stat notes = {};
                ASSERT_EQ(::stat((shared + "/notes.txt").c_str(), &notes), 0);
                EXPECT_EQ(notes.st_nlink,
                          holding.files == std::vector<std::string> {"link"} ? 2u : 1u)
                    << what;
            }
        }
    }
}

// Another member of a shared folder's group who, until stopped, keeps turning a name into a
// directory anyone may write and back: the name removed, a directory made, the directory
// removed, again and again. Stopped, it ends after a whole round, with nothing of its own left.
class DirectoryLoop
{
public:
    DirectoryLoop(const std::string &path, const Credentials &member)
    {
        const pid_t test = ::getpid();
        m_pid = ::fork();
        if (m_pid != 0)
            return;
        const gid_t groups[] = {member.gid};
        if (::setgroups(1, groups) != 0 || ::setresgid(member.gid, member.gid, member.gid) != 0
            || ::setresuid(member.uid, member.uid, member.uid) != 0)
            ::_exit(127);
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != test)
            ::_exit(0);
        ::umask(0);
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGUSR1);
        ::sigprocmask(SIG_BLOCK, &stop, nullptr);
        for (;;) {
            ::unlink(path.c_str());
            ::mkdir(path.c_str(), 0777);
            ::rmdir(path.c_str());
            sigset_t pending;
            if (::sigpending(&pending) == 0 && sigismember(&pending, SIGUSR1) == 1)
                ::_exit(0);
        }
    }
    // Stops it after a whole round.
    int stop()
    {
        if (m_pid <= 0)
            return -1;
        ::kill(m_pid, SIGUSR1);
        int status = 0;
        ::waitpid(std::exchange(m_pid, -1), &status, 0);
        return status;
    }
    ~DirectoryLoop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    DirectoryLoop(const DirectoryLoop &) = delete;
    DirectoryLoop &operator=(const DirectoryLoop &) = delete;

private:
    pid_t m_pid = -1;
};

// A folder shared by a group (mode 2777, no sticky bit), in which another member keeps turning
// Varomel.txt into a directory and back while the user and root convert there. Runs fail where
// the directory stood at the exchange; none keeps what it found under the name, nor leaves
// anything of its own; once the loop stops, the next run leaves the input and Varomel.txt alone.
TEST_F(SharedFolder, ADirectoryTurnedInAndOutOfTheResultsNameIsNeverKept)
{
    TempDir top;
    ::chmod(top.path().c_str(), 0755);
    const std::string shared = top.filePath("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chown(shared.c_str(), 0, user.gid), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 02777), 0);
    const std::string input = testing::repeated("0\n1\n2\n", 1000);
    testing::writeFile(shared + "/in.txt", input);
    ASSERT_EQ(::chown((shared + "/in.txt").c_str(), user.uid, user.gid), 0);
    ::chmod((shared + "/in.txt").c_str(), 0644);
    const std::string expected = testing::readmeResultFile(input);

    DirectoryLoop loop(shared + "/Varomel.txt", other);
    int failed = 0;
    for (int run = 0; run < 400 && (run < 200 || failed < 5); ++run) {
        const bool asRoot = run % 2 == 1;
        const int status = Child(shared, {program, "in.txt"},
                                 asRoot ? std::nullopt : std::optional<Credentials>(user), 022)
                               .wait();
        ASSERT_TRUE(WIFEXITED(status)) << "run " << run;
        failed += WEXITSTATUS(status) == 0 ? 0 : 1;
        for (const std::string &entry : testing::entriesOf(shared)) {
            // The co-user's folder is given back beside the name where the loop took the name
            // again before it could go back (on a busy machine): it is theirs, and stays.
            if (entry.starts_with("Varomel.txt.varomel-put-back-")) {
                std::string beside = shared;
                beside += '/';
                beside += entry;
                ASSERT_EQ(::rmdir(beside.c_str()), 0) << entry;
                continue;
            }
            ASSERT_TRUE(entry == "in.txt" || entry == "Varomel.txt")
                << "run " << run << (asRoot ? ", root's" : ", the user's") << ": " << entry
                << " is left";
        }
    }
    EXPECT_EQ(loop.stop(), 0);
    // The loop is real: some runs found the directory at the exchange.
    EXPECT_GT(failed, 0);
    const int status = Child(shared, {program, "in.txt"}, user, 022).wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(testing::entriesOf(shared), std::vector<std::string>({"Varomel.txt", "in.txt"}));
    EXPECT_EQ(testing::firstDifference(testing::readFile(shared + "/Varomel.txt"), expected), "");
}

} // namespace
} // namespace varomel

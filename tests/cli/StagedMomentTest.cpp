// What a co-user or the system could do at one exact moment, staged by the library loaded into
// the converter so that it happens every time: a FIFO swapped for a file as it is opened, a new
// version replaced just before its rename, a signal before the result is complete, a file of the
// work file's inode on another device, and a link renamed over the work file as it is read back.
#include "runtime/files/PrivateFolder.h"
#include "tests/cli/SyncTrace.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestTexts.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace varomel {
namespace {

using testing::TempDir;

class StagedMoment : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir.write(std::string("in.txt"), "0120\n21\n");
        dir.write(std::string("Varomel.txt"), "old\n");
        dir.write(std::string("out.txt"), "old\n");
        dir.write(std::string("private.txt"), "2\n2\n2\n2\n2\n2\n");
    }

    testing::ChildOutcome run(const std::vector<std::string> &arguments, const std::string &stage)
    {
        return run(arguments, std::vector<std::string> {stage});
    }
    testing::ChildOutcome run(const std::vector<std::string> &arguments,
                              const std::vector<std::string> &stages)
    {
        return testing::runChild({.cwd = dir.path(),
                                  .command = testing::converterCommand(arguments),
                                  // A signal that dumps core leaves no core file in the folder.
                                  .limits = {{RLIMIT_CORE, 0}},
                                  .environment = testing::syncTraceEnvironment(stages)});
    }

    TempDir dir;
    const std::string codes = "X\n010\n011\n101\n110\n100\n";
};

// A file put under the name of a FIFO just after it was looked at, as it is opened, is not
// written to: what was opened is looked at again.
TEST_F(StagedMoment, AFileSwappedInForAFifoAsItIsOpenedIsNotWritten)
{
    const std::string fifo = (dir.filePath(std::string("fifo")));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    dir.write(std::string("decoy"), "theirs\n");
    const testing::ChildOutcome outcome
        = run({"-o", fifo, "in.txt"}, "VAROMEL_SWAP_AT_DEVICE_OPEN=" + (dir.filePath("decoy")));
    EXPECT_EQ(outcome.exitCode(), 1);
    EXPECT_EQ(outcome.err,
              "varomel-convert: cannot write \"" + fifo
                  + "\": it was replaced while it was opened\n");
    EXPECT_EQ(dir.read(std::string("fifo")), std::string("theirs\n"));
}

// With --parents, a folder below the target that a co-writer exchanges for their link to a folder
// outside, just as its name is opened to make the output there, takes no output: the output is
// made in the folder walked to or not at all, and the other FILEs are converted.
TEST_F(StagedMoment, AFolderBelowTheTargetSwappedForALinkAsItsOutputIsMadeTakesNothing)
{
    for (const char *folder : {"d", "e", "out", "out/d", "elsewhere"})
        ASSERT_EQ(::mkdir(dir.filePath(folder).c_str(), 0777), 0) << folder;
    dir.write("d/x.txt", "0120\n21\n");
    dir.write("e/y.txt", "0120\n21\n");
    ASSERT_EQ(::symlink("../elsewhere", dir.filePath("out/link").c_str()), 0);
    const testing::ChildOutcome outcome
        = run({"-q", "--parents", "-t", "out", "d/x.txt", "e/y.txt"},
              "VAROMEL_SWAP_AT_FOLDER_OPEN=out/d:out/link");
    EXPECT_EQ(outcome.exitCode(), 1);
    EXPECT_EQ(outcome.err,
              "varomel-convert: cannot create \"out/d/x.txt\": its folder was "
              "replaced during the conversion\n");
    EXPECT_EQ(testing::linkTarget(dir.filePath("out/d")), "../elsewhere") << "the swap was staged";
    EXPECT_EQ(testing::entriesOf(dir.filePath("elsewhere")), std::vector<std::string> {});
    EXPECT_EQ(testing::entriesOf(dir.filePath("out/link")), std::vector<std::string> {});
    EXPECT_EQ(dir.read("out/e/y.txt"), codes);
}

// A file renamed over the new version after the last check and just before the rename (only
// root could, in the run's private folder) is not put in place: the old file stays.
TEST_F(StagedMoment, ANewVersionReplacedJustBeforeItsRenameIsNotPutInPlace)
{
    const std::string stranger = (dir.filePath(std::string("stranger.txt")));
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string> {"in.txt"}, {"-o", "out.txt", "in.txt"}}) {
        dir.write(std::string("stranger.txt"), "2\n");
        const testing::ChildOutcome outcome
            = run(arguments, "VAROMEL_SWAP_BEFORE_RENAME=" + stranger);
        EXPECT_EQ(outcome.exitCode(), 1) << outcome.err;
        EXPECT_TRUE(testing::contains(outcome.err, "its new version was replaced")) << outcome.err;
        EXPECT_EQ(dir.read(std::string("Varomel.txt")), std::string("old\n"));
        EXPECT_EQ(dir.read(std::string("out.txt")), std::string("old\n"));
        // The stranger, which the undone exchange took into the private folder, is not kept
        // there: it stands beside the output, named in the failure.
        const std::string output = arguments.size() == 1 ? "Varomel.txt" : "out.txt";
        std::vector<std::string> others;
        for (const std::string &entry : dir.entries()) {
            if (entry.starts_with(output + "." + runtime::PutBackMarker)) {
                EXPECT_EQ(dir.read(entry), "2\n");
                EXPECT_TRUE(testing::contains(outcome.err, '"' + entry + "\" is left behind"))
                    << outcome.err;
                ::unlink(dir.filePath(entry).c_str());
            } else {
                others.push_back(entry);
            }
        }
        EXPECT_EQ(others,
                  std::vector<std::string>({"Varomel.txt", "in.txt", "out.txt", "private.txt"}));
    }
}

// A signal to end the program that comes before the result is complete: the old result stays,
// nothing of the run's is left, and the program ends by the signal; in a run to Varomel.txt and
// in one to an output of the user's choosing, SIGQUIT as the others.
TEST_F(StagedMoment, AnEndingSignalBeforeTheResultIsCompleteLeavesTheOldOne)
{
    for (const int signal : {SIGTERM, SIGQUIT, SIGUSR1}) {
        for (const std::vector<std::string> &arguments :
             {std::vector<std::string> {"in.txt"}, {"-o", "out.txt", "in.txt"}}) {
            const testing::ChildOutcome outcome
                = run(arguments, "VAROMEL_RAISE_AT_SYNC=" + std::to_string(signal));
            EXPECT_EQ(outcome.signal(), signal) << outcome.err;
            EXPECT_EQ(dir.read(std::string("Varomel.txt")), std::string("old\n"));
            EXPECT_EQ(dir.read(std::string("out.txt")), std::string("old\n"));
            EXPECT_EQ(
                dir.entries(),
                std::vector<std::string>({"Varomel.txt", "in.txt", "out.txt", "private.txt"}));
        }
    }
}

// A name that stands for a file with the work file's inode number, on another device, is not
// the work file: device and inode both count.
TEST_F(StagedMoment, AFileOfTheSameInodeOnAnotherDeviceIsNotTheWorkFile)
{
    const testing::ChildOutcome outcome = run({"in.txt"}, "VAROMEL_OTHER_DEVICE=Convert.txt");
    EXPECT_EQ(outcome.exitCode(), 1);
    EXPECT_TRUE(testing::contains(
        outcome.err, "cannot read \"Convert.txt\": it was replaced during the conversion"))
        << outcome.err;
    EXPECT_EQ(dir.read(std::string("Varomel.txt")), std::string("old\n"));
}

// From its making to its deletion the work file is read through the run's own descriptor,
// never opened by name again: a link renamed over it at the very moment it is read back is not
// read, and is not removed either.
TEST_F(StagedMoment, TheWorkFileIsNeverOpenedByNameAgain)
{
    const std::string link = (dir.filePath(std::string("link")));
    ASSERT_EQ(::symlink("private.txt", link.c_str()), 0);
    const testing::ChildOutcome outcome = run({"in.txt"}, "VAROMEL_SWAP_AT_REWIND=" + link);
    EXPECT_EQ(outcome.exitCode(), 0) << outcome.err;
    EXPECT_EQ(dir.read(std::string("Varomel.txt")), codes);
    EXPECT_EQ(testing::linkTarget(dir.filePath("Convert.txt")), "private.txt")
        << "the swap was staged";
    EXPECT_EQ(dir.read(std::string("private.txt")), std::string("2\n2\n2\n2\n2\n2\n"));
}

// On a file system that refuses locks (NFS without a lock daemon) every run goes on unlocked,
// and its private folder is made and removed without a lock: nothing is left, whatever the
// output.
TEST_F(StagedMoment, AFileSystemWithoutLocksLeavesNothingBehind)
{
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string> {"in.txt"}, {"-o", "out.txt", "in.txt"}}) {
        const testing::ChildOutcome outcome
            = run(arguments, "VAROMEL_FLOCK_ERROR=" + std::to_string(ENOLCK));
        EXPECT_EQ(outcome.exitCode(), 0) << outcome.err;
        EXPECT_EQ(dir.entries(),
                  std::vector<std::string>({"Varomel.txt", "in.txt", "out.txt", "private.txt"}));
    }
    EXPECT_EQ(dir.read("Varomel.txt"), codes);
    EXPECT_EQ(dir.read("out.txt"), codes);
}

// On a file system that cannot make unnamed files, each new version is made under a name of its
// own in the run's private folder instead: every kind of run gives the whole result, and nothing
// is left beside it.
TEST_F(StagedMoment, AFileSystemWithoutUnnamedFilesGetsNamedNewVersions)
{
    for (const std::vector<std::string> &arguments : {std::vector<std::string> {"in.txt"},
                                                      {"-o", "out.txt", "in.txt"},
                                                      {"-S", ".c", "in.txt"}}) {
        const TempDir traces;
        const std::string trace = traces.filePath("trace");
        const testing::ChildOutcome outcome
            = run(arguments,
                  std::vector<std::string> {"VAROMEL_NO_TMPFILE=1", "VAROMEL_SYNC_TRACE=" + trace});
        EXPECT_EQ(outcome.exitCode(), 0) << testing::join(arguments, " ") << ": " << outcome.err;
        const std::string synced = traces.exists("trace") ? traces.read("trace") : "";
        EXPECT_TRUE(testing::contains(synced, "/new-")) << "no named new version: " << synced;
        EXPECT_FALSE(testing::contains(synced, "(deleted)")) << synced;
    }
    EXPECT_EQ(
        dir.entries(),
        std::vector<std::string>({"Varomel.txt", "in.txt", "in.txt.c", "out.txt", "private.txt"}));
    for (const char *output : {"Varomel.txt", "out.txt", "in.txt.c"})
        EXPECT_EQ(dir.read(output), codes) << output;
}

// Where only root may name a file by its descriptor alone (as before Linux 6.10), a new version
// is named through /proc instead: every kind of run gives the whole result, and a run asks the
// system the cheaper way once, not once for each output.
TEST_F(StagedMoment, WithoutNamingByDescriptorANewVersionIsNamedThroughProc)
{
    for (const std::vector<std::string> &arguments : {std::vector<std::string> {"in.txt"},
                                                      {"-o", "out.txt", "in.txt"},
                                                      {"-S", ".c", "in.txt", "private.txt"}}) {
        const TempDir traces;
        const std::string trace = traces.filePath("trace");
        const testing::ChildOutcome outcome
            = run(arguments,
                  std::vector<std::string> {"VAROMEL_NO_DESCRIPTOR_LINK=1",
                                            "VAROMEL_SYNC_TRACE=" + trace});
        const std::string shown = testing::join(arguments, " ");
        EXPECT_EQ(outcome.exitCode(), 0) << shown << ": " << outcome.err;
        const std::string traced = traces.exists("trace") ? traces.read("trace") : "";
        const std::vector<std::string> lines = testing::split(traced, '\n');
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string &line) {
                                    return line.starts_with("descriptor link refused");
                                }),
                  1)
            << shown << ": " << traced;
    }
    EXPECT_EQ(dir.entries(),
              std::vector<std::string>({"Varomel.txt", "in.txt", "in.txt.c", "out.txt",
                                        "private.txt", "private.txt.c"}));
    for (const char *output : {"Varomel.txt", "out.txt", "in.txt.c"})
        EXPECT_EQ(dir.read(output), codes) << output;
}

// What a killed run left (here a run killed as its new version is synced: its work file and
// its private folder) is swept by no later run on a file system without locks, which cannot
// tell it from what a live run uses (a run through the work file makes its own all the same,
// as it always does); the next run that has the lock sweeps it.
TEST_F(StagedMoment, WithoutLocksNothingAKilledRunLeftIsSwept)
{
    const std::vector<std::string> before = dir.entries();
    const testing::ChildOutcome killed
        = run({"in.txt"}, "VAROMEL_RAISE_AT_SYNC=" + std::to_string(SIGKILL));
    ASSERT_EQ(killed.signal(), SIGKILL);
    std::vector<std::string> left = dir.entries();
    ASSERT_GT(left.size(), before.size() + 1) << "the killed run left too little";
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string> {"-o", "out.txt", "in.txt"},
          {"-S", ".c", "in.txt"},
          {"in.txt"}}) {
        const testing::ChildOutcome outcome
            = run(arguments, "VAROMEL_FLOCK_ERROR=" + std::to_string(ENOLCK));
        EXPECT_EQ(outcome.exitCode(), 0) << outcome.err;
        std::vector<std::string> now = dir.entries();
        std::erase(now, "in.txt.c");
        if (arguments.size() == 1)
            std::erase(left, "Convert.txt");
        EXPECT_EQ(now, left) << testing::join(arguments, " ");
    }
    ::unlink(dir.filePath("in.txt.c").c_str());
    EXPECT_EQ(run({"in.txt"}, std::vector<std::string> {}).exitCode(), 0);
    EXPECT_EQ(dir.entries(), before) << "the run with the lock sweeps it";
}

// A co-user who turns the result into a directory just before the new version takes its place:
// the exchange is undone, the directory stands where it stood, and the run fails, saying so.
TEST_F(StagedMoment, AResultTurnedIntoADirectoryAtTheExchangeIsPutBack)
{
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string> {"in.txt"}, {"-o", "out.txt", "in.txt"}}) {
        const std::string output = arguments.size() == 1 ? "Varomel.txt" : "out.txt";
        const testing::ChildOutcome outcome = run(arguments, "VAROMEL_DIRECTORY_AT_EXCHANGE=1");
        EXPECT_EQ(outcome.exitCode(), 1);
        EXPECT_EQ(outcome.err,
                  "varomel-convert: cannot replace \"" + output
                      + "\": it was turned into a directory during the conversion\n");
        struct stat info = {};
        ASSERT_EQ(::lstat(dir.filePath(output).c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode)) << output;
        EXPECT_EQ(dir.entries(),
                  std::vector<std::string>({"Varomel.txt", "in.txt", "out.txt", "private.txt"}));
        ASSERT_EQ(::rmdir(dir.filePath(output).c_str()), 0);
        dir.write(output, "old\n");
    }
}

// What another put under an output's name at the moment its new version takes that place (a
// directory anyone may write, or, as root can make it, a file of another user's), and what
// became of the new version there right after: left, removed, or removed and a directory made
// in its place. Each case: the stage, and the failure's reason.
struct ExchangeCase
{
    const char *stage;
    const char *reason;
};

// In a run to Varomel.txt, to an output of the user's choosing and in a batch's group, what an
// exchange swapped into the private folder is never kept there nor removed: it goes back under
// the output's name, and what took the name meanwhile goes beside it under the put-back name
// that the failure names. Nothing of the run's is left, and the batch's other output is in
// place.
void givesBackWhatWasSwappedIn(const std::vector<ExchangeCase> &cases, bool directory)
{
    const std::string codes = "X\n010\n011\n101\n110\n100\n";
    for (const ExchangeCase &c : cases) {
        for (const std::vector<std::string> &arguments : {std::vector<std::string> {"in.txt"},
                                                          {"-o", "out.txt", "in.txt"},
                                                          {"-S", ".c", "in.txt", "two.txt"}}) {
            TempDir dir;
            for (const char *name : {"in.txt", "two.txt"})
                dir.write(std::string(name), "0120\n21\n");
            const std::string output = arguments.size() == 1 ? "Varomel.txt"
                : arguments.size() == 3                      ? "out.txt"
                                                             : "in.txt.c";
            for (const char *old : {"Varomel.txt", "out.txt", "in.txt.c", "two.txt.c"})
                dir.write(std::string(old), "old\n");
            const std::string what = std::string(c.stage) + ", " + testing::join(arguments, " ");
            const testing::ChildOutcome outcome
                = testing::runChild({.cwd = dir.path(),
                                     .command = testing::converterCommand(arguments),
                                     .environment = testing::syncTraceEnvironment(
                                         {std::string("VAROMEL_AT_EXCHANGE=") + c.stage})});
            EXPECT_EQ(outcome.exitCode(), 1) << what;
            std::string message = "varomel-convert: cannot replace \"" + output + "\": " + c.reason;
            std::vector<std::string> expected
                = {"Varomel.txt", "in.txt", "in.txt.c", "out.txt", "two.txt", "two.txt.c"};
            const bool takenAgain = std::string(c.stage).ends_with(",directory");
            for (const std::string &entry : dir.entries()) {
                if (entry.starts_with(output + "." + runtime::PutBackMarker)) {
                    message += "; \"" + entry + "\" is left behind";
                    expected.push_back(entry);
                    // What took the name again, beside it.
                    struct stat info = {};
                    ASSERT_EQ(::lstat(dir.filePath(entry).c_str(), &info), 0);
                    EXPECT_TRUE(S_ISDIR(info.st_mode)) << what;
                }
            }
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(testing::split(outcome.err, '\n').front(), message) << what;
            EXPECT_EQ(dir.entries(), expected) << what << ": left " << outcome.err;
            EXPECT_EQ(expected.size(), takenAgain ? 7u : 6u) << what;
            // Under the name: what was swapped in, given back.
            struct stat info = {};
            ASSERT_EQ(::lstat(dir.filePath(output).c_str(), &info), 0) << what;
            EXPECT_EQ(S_ISDIR(info.st_mode), directory) << what;
            if (!directory) {
                EXPECT_EQ(dir.read(output), "theirs\n") << what;
                EXPECT_EQ(info.st_uid, 65534u) << what;
            }
            if (arguments.size() == 4) {
                EXPECT_EQ(dir.read("two.txt.c"), codes) << what << ": the other output";
            }
        }
    }
}

TEST(StagedExchange, ADirectorySwappedInAtTheExchangeIsGivenBack)
{
    givesBackWhatWasSwappedIn(
        {{"directory,keep", "it was turned into a directory during the conversion"},
         {"directory,unlink", "its new version was replaced"},
         {"directory,directory", "its new version was replaced"}},
        true);
}

TEST(StagedExchange, AnotherUsersFileSwappedInAtTheExchangeIsGivenBack)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to make a file of another user's";
    givesBackWhatWasSwappedIn({{"file,keep", "it was replaced during the conversion"},
                               {"file,unlink", "its new version was replaced"},
                               {"file,directory", "its new version was replaced"}},
                              false);
}

// A co-user who may write the output's folder renames the run's private folder, a group's or an
// output's own, before its new versions are put in place, and may put a folder of their own
// under its former name. Every output is put in place all the same; the run's folder is found
// wherever it was moved among the folder's names, and removed; the co-user's folder stays whole.
// One moved out of the folder's names is left there, empty, and the failure of the last output
// says where it is, naming the output, not a name that may be another's now.
TEST(StagedFolderMove, TheRunsOwnFolderIsRemovedWhereverItWasMovedOrNamed)
{
    const std::string codes = "X\n010\n011\n101\n110\n100\n";
    const struct
    {
        const char *to; // where the folder is moved, in the test's folder
        bool taken; // a folder of another's made under its former name
        bool found;
    } moves[] = {
        {"out/moved", false, true},
        {"out/moved", true, true},
        {"elsewhere", false, false},
        {"out/sub/moved", true, false},
    };
    const struct
    {
        std::vector<std::string> arguments;
        std::vector<std::string> outputs; // in out/, the last put in place last
        std::string prefix; // of the private folder's name
    } runs[] = {
        {{"-t", "out", "in.txt", "two.txt", "three.txt"},
         {"in.txt", "two.txt", "three.txt"},
         std::string(".") + runtime::TemporaryMarker},
        {{"-o", "out/x.txt", "in.txt"},
         {"x.txt"},
         std::string(".x.txt.") + runtime::TemporaryMarker},
    };
    for (const auto &move : moves) {
        for (const auto &run : runs) {
            TempDir dir;
            for (const char *folder : {"out", "out/sub"})
                ASSERT_EQ(::mkdir(dir.filePath(folder).c_str(), 0755), 0);
            for (const char *input : {"in.txt", "two.txt", "three.txt"})
                dir.write(std::string(input), "0120\n21\n");
            const std::string to = dir.filePath(move.to);
            const std::string what = std::string(move.to) + (move.taken ? ", taken: " : ": ")
                + testing::join(run.arguments, " ");
            const testing::ChildOutcome outcome = testing::runChild(
                {.cwd = dir.path(),
                 .command = testing::converterCommand(run.arguments),
                 .environment = testing::syncTraceEnvironment(
                     {"VAROMEL_MOVE_PRIVATE_FOLDER=" + to + (move.taken ? ",taken" : "")})});
            for (const std::string &output : run.outputs)
                EXPECT_EQ(dir.read("out/" + output), codes) << what << ": " << output;
            // What the co-user made stays whole, and nobody names it.
            std::string theirs;
            std::vector<std::string> others;
            for (const std::string &entry : testing::entriesOf(dir.filePath("out"))) {
                if (entry.starts_with(run.prefix))
                    theirs = entry;
                else if (entry != "sub")
                    others.push_back(entry);
            }
            std::vector<std::string> outputs = run.outputs;
            std::sort(outputs.begin(), outputs.end());
            EXPECT_EQ(others, outputs) << what;
            EXPECT_EQ(!theirs.empty(), move.taken) << what;
            if (move.taken) {
                EXPECT_EQ(testing::entriesOf(dir.filePath("out/" + theirs)),
                          std::vector<std::string>({"theirs"}))
                    << what;
                EXPECT_FALSE(testing::contains(outcome.err, theirs)) << what << ": " << outcome.err;
            }
            if (move.found) {
                EXPECT_EQ(outcome.exitCode(), 0) << what << ": " << outcome.err;
                EXPECT_EQ(outcome.err, "") << what;
                EXPECT_FALSE(dir.exists(move.to)) << what;
                continue;
            }
            // Left where it was moved, empty, and named with the last output.
            EXPECT_EQ(outcome.exitCode(), 1) << what;
            ASSERT_TRUE(dir.exists(move.to)) << what;
            EXPECT_EQ(testing::entriesOf(to), std::vector<std::string>()) << what;
            char *real = ::realpath(to.c_str(), nullptr);
            const std::string at = real ? real : to;
            ::free(real);
            const std::vector<std::string> lines = testing::split(outcome.err, '\n');
            ASSERT_EQ(lines.size(), 2u) << what << ": " << outcome.err;
            const std::string last = "\"out/" + run.outputs.back() + '"';
            std::string expected = "varomel-convert: cannot delete the private folder of " + last;
            expected += ": it was moved to \"" + at + "\" during the conversion";
            expected += ", and is left there; the new " + last + " is in place";
            EXPECT_EQ(lines[0], expected) << what;
        }
    }
}

// Where the input's access list cannot be read, who may read it is not known: the run fails
// rather than guess, and the old result stays. An interrupted read is tried again.
TEST_F(StagedMoment, AnAccessListThatCannotBeReadFailsTheRun)
{
    for (const int error : {EIO, ENOMEM, EACCES, ENOSPC, EINTR}) {
        for (const std::vector<std::string> &arguments :
             {std::vector<std::string> {"in.txt"}, {"-o", "out.txt", "in.txt"}}) {
            const testing::ChildOutcome outcome
                = run(arguments, "VAROMEL_XATTR_ERROR=" + std::to_string(error));
            const std::string output = arguments.size() == 1 ? "Varomel.txt" : "out.txt";
            if (error == EINTR) {
                EXPECT_EQ(outcome.exitCode(), 0) << outcome.err;
                EXPECT_EQ(dir.read(output), codes);
                dir.write(output, "old\n");
                continue;
            }
            EXPECT_EQ(outcome.exitCode(), 1);
            EXPECT_EQ(outcome.err,
                      "varomel-convert: cannot read the access list of \"in.txt\": "
                          + std::string(std::strerror(error)) + "\n");
            EXPECT_EQ(dir.read(output), "old\n");
            EXPECT_EQ(
                dir.entries(),
                std::vector<std::string>({"Varomel.txt", "in.txt", "out.txt", "private.txt"}));
        }
    }
}

// An input that cannot be looked at once opened fails with its own reason, not as a file of
// another type.
TEST_F(StagedMoment, AFailedLookAtTheInputSaysWhy)
{
    const testing::ChildOutcome outcome = run({"in.txt"}, "VAROMEL_FSTAT_ERROR_OF=/in.txt");
    EXPECT_EQ(outcome.exitCode(), 1);
    EXPECT_EQ(outcome.err, "varomel-convert: cannot open \"in.txt\": Input/output error\n");
    EXPECT_EQ(dir.read("Varomel.txt"), "old\n");
}

// Two runs to one output at once, the first one slow to put its result in place: the second
// waits for the first to let the folder go, so that its result, reported last, is the one that
// stays, and no run puts an older version back over it.
TEST_F(StagedMoment, RunsAtOnceToOneOutputTakeTurns)
{
    dir.write("other.txt", "2\n1\n");
    testing::Child slow(
        {.cwd = dir.path(),
         .command = testing::converterCommand({"-o", "out.txt", "in.txt"}),
         .environment = testing::syncTraceEnvironment({"VAROMEL_DELAY_RENAME_MS=400"})});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const testing::ChildOutcome second = testing::runChild(
        {.cwd = dir.path(), .command = testing::converterCommand({"-o", "out.txt", "other.txt"})});
    const testing::ChildOutcome first = slow.wait();
    EXPECT_EQ(first.exitCode(), 0) << first.err;
    EXPECT_EQ(second.exitCode(), 0) << second.err;
    EXPECT_EQ(dir.read("out.txt"), "X\n100\n") << "the result reported last stays";
    EXPECT_EQ(
        dir.entries(),
        std::vector<std::string>({"Varomel.txt", "in.txt", "other.txt", "out.txt", "private.txt"}));
}

// On a file system that cannot exchange names, the new version is renamed into place and looked
// at after: a file another user renames over it at that moment makes the run fail, saying so.
TEST_F(StagedMoment, WithoutAnExchangeAResultSwappedAfterTheRenameIsAFailure)
{
    const std::string stranger = dir.filePath("stranger.txt");
    dir.write("stranger.txt", "2\n");
    const testing::ChildOutcome outcome
        = run({"in.txt"},
              std::vector<std::string> {"VAROMEL_NO_EXCHANGE=1",
                                        "VAROMEL_SWAP_AFTER_RENAME=" + stranger});
    EXPECT_EQ(outcome.exitCode(), 1);
    EXPECT_EQ(outcome.err,
              "varomel-convert: cannot replace \"Varomel.txt\": it was replaced during "
              "the conversion\n");
    EXPECT_EQ(dir.read("Varomel.txt"), "2\n") << "the stranger's file, which the run names";
}

} // namespace
} // namespace varomel

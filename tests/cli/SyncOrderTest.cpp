// The order in which a result reaches the disk, seen through a library loaded into the
// converter: the new version is synced before it is renamed into place, and the folder after,
// so that a power loss leaves the old result or the new one, whole.
#include "tests/cli/SyncTrace.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestTexts.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace varomel {
namespace {

using testing::TempDir;

// A folder for runs over several FILEs: the folder "out", three inputs, and the old outputs
// named.
void fillWithOldOutputs(const TempDir &dir, const std::vector<std::string> &outputs)
{
    ASSERT_EQ(::mkdir(dir.filePath("out").c_str(), 0755), 0);
    for (const char *input : {"in.txt", "two.txt", "three.txt"})
        dir.write(std::string(input), "0120\n21\n");
    for (const std::string &output : outputs)
        dir.write(output, "old\n");
}

// The trace of one run: its lines, with the folder's path as DIR and a temporary as TEMP.
// With the settings given, NAME=value.
std::vector<std::string> traceOf(const TempDir &dir, const std::vector<std::string> &arguments,
                                 std::vector<std::string> settings = {})
{
    const std::string trace = dir.filePath("trace");
    settings.push_back("VAROMEL_SYNC_TRACE=" + trace);
    const testing::ChildOutcome outcome
        = testing::runChild({.cwd = dir.path(),
                             .command = testing::converterCommand(arguments),
                             .environment = testing::syncTraceEnvironment(settings)});
    EXPECT_EQ(outcome.exitCode(), 0) << outcome.err;
    if (!dir.exists("trace"))
        return {"(no trace)"};
    std::string text = dir.read("trace");
    ::unlink(trace.c_str());
    char *real = ::realpath(dir.path().c_str(), nullptr);
    const std::string folder = real;
    ::free(real);
    for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at))
        text.replace(at, folder.size(), "DIR");
    // The new version in its private folder, with or without a name there.
    static const std::regex temporary(
        R"(\.(Varomel|out)\.txt\.varomel-part-[0-9a-z]{12}(/[^ \n]*( \(deleted\))?)?)");
    text = std::regex_replace(text, temporary, ".$1.txt.TEMP");
    // The private folder of a group of outputs, and the new versions in it.
    static const std::regex group(R"(\.varomel-part-[0-9a-z]{12}(/[^ \n]*( \(deleted\))?)?)");
    text = std::regex_replace(text, group, ".GROUP");
    std::vector<std::string> lines = testing::split(text, '\n');
    std::erase(lines, "");
    return lines;
}

TEST(SyncOrder, TheNewVersionIsSyncedThenRenamedThenTheFolderSynced)
{
    TempDir dir;
    dir.write(std::string("in.txt"), "0120\n21\n");
    dir.write(std::string("out.txt"), "old\n");
    EXPECT_EQ(
        traceOf(dir, {"in.txt"}),
        std::vector<std::string>({"fdatasync DIR/.Varomel.txt.TEMP",
                                  "rename DIR/.Varomel.txt.TEMP DIR/Varomel.txt", "fsync DIR"}));
    EXPECT_EQ(traceOf(dir, {"-o", "out.txt", "in.txt"}),
              std::vector<std::string>({"fdatasync DIR/.out.txt.TEMP",
                                        "exchange DIR/.out.txt.TEMP DIR/out.txt", "fsync DIR"}));
    EXPECT_EQ(dir.read(std::string("out.txt")), std::string("X\n010\n011\n101\n110\n100\n"));
}

// The outputs of a batch in one folder are synced together, then renamed in turn, and the
// folder synced once after them all; the next folder's outputs only then.
TEST(SyncOrder, ABatchSyncsEachFoldersOutputsThenRenamesThemThenSyncsTheFolderOnce)
{
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.filePath("sub").c_str(), 0755), 0);
    for (const char *input : {"in.txt", "two.txt", "sub/three.txt"})
        dir.write(std::string(input), "0120\n21\n");
    dir.write(std::string("in.txt.c"), "old\n");
    std::vector<std::string> trace
        = traceOf(dir, {"-S", ".c", "in.txt", "two.txt", "sub/three.txt"});
    // The syncs of one group come in any order.
    ASSERT_EQ(trace.size(), 8U) << testing::join(trace, "\n");
    std::sort(trace.begin(), trace.begin() + 2);
    EXPECT_EQ(
        trace,
        std::vector<std::string>(
            {"fdatasync DIR/.GROUP", "fdatasync DIR/.GROUP", "exchange DIR/.GROUP DIR/in.txt.c",
             "rename DIR/.GROUP DIR/two.txt.c", "fsync DIR", "fdatasync DIR/sub/.GROUP",
             "rename DIR/sub/.GROUP DIR/sub/three.txt.c", "fsync DIR/sub"}));
    EXPECT_EQ(dir.read(std::string("two.txt.c")), std::string("X\n010\n011\n101\n110\n100\n"));
}

// With -k, each new version is given its input's times after its last write, and only then
// synced (fully, with its times) and renamed into place: nobody who reads the output sees the
// new codes with another date, nor finds them so after a crash. A batch's versions get theirs
// at their closes, before the group's syncs.
TEST(SyncOrder, KeptTimesAreSetOnTheNewVersionAfterItsLastWriteBeforeItsSyncAndRename)
{
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.filePath("sub").c_str(), 0755), 0);
    for (const char *input : {"in.txt", "two.txt", "sub/three.txt"})
        dir.write(std::string(input), "0120\n21\n");
    dir.write(std::string("out.txt"), "old\n");
    dir.write(std::string("in.txt.c"), "old\n");
    EXPECT_EQ(
        traceOf(dir, {"-k", "in.txt"}),
        std::vector<std::string>({"futimens DIR/.Varomel.txt.TEMP", "fsync DIR/.Varomel.txt.TEMP",
                                  "rename DIR/.Varomel.txt.TEMP DIR/Varomel.txt", "fsync DIR"}));
    EXPECT_EQ(traceOf(dir, {"-k", "-o", "out.txt", "in.txt"}),
              std::vector<std::string>({"futimens DIR/.out.txt.TEMP", "fsync DIR/.out.txt.TEMP",
                                        "exchange DIR/.out.txt.TEMP DIR/out.txt", "fsync DIR"}));
    EXPECT_EQ(
        traceOf(dir, {"-k", "-S", ".c", "in.txt", "two.txt", "sub/three.txt"}),
        std::vector<std::string>({"futimens DIR/.GROUP", "futimens DIR/.GROUP", "fsync DIR/.GROUP",
                                  "fsync DIR/.GROUP", "exchange DIR/.GROUP DIR/in.txt.c",
                                  "rename DIR/.GROUP DIR/two.txt.c", "fsync DIR",
                                  "futimens DIR/sub/.GROUP", "fsync DIR/sub/.GROUP",
                                  "rename DIR/sub/.GROUP DIR/sub/three.txt.c", "fsync DIR/sub"}));
    // After every write of the new version's, and none after.
    const std::vector<std::string> written
        = traceOf(dir, {"-k", "in.txt"}, {"VAROMEL_TRACE_WRITES=1"});
    const auto futimens
        = std::find(written.begin(), written.end(), "futimens DIR/.Varomel.txt.TEMP");
    ASSERT_NE(futimens, written.end()) << testing::join(written, "\n");
    EXPECT_NE(std::find(written.begin(), futimens, "write DIR/.Varomel.txt.TEMP"), futimens)
        << "the trace sees the writes";
    EXPECT_EQ(std::find(futimens, written.end(), "write DIR/.Varomel.txt.TEMP"), written.end())
        << testing::join(written, "\n");
    EXPECT_EQ(dir.read(std::string("Varomel.txt")), std::string("X\n010\n011\n101\n110\n100\n"));
}

// Times that cannot be set fail that FILE, with the cause, before its new version is synced or
// put in place: its old output stays, nothing is left beside it, and a batch converts the
// others, with their times.
TEST(SyncOrder, TimesThatCannotBeSetFailThatFileAndKeepItsOldOutput)
{
    const struct
    {
        std::vector<std::string> arguments;
        std::vector<std::string> outputs;
        int failing; // the output whose times are the first to fail
        int error;
    } runs[] = {
        {{"in.txt"}, {"Varomel.txt"}, 0, EPERM},
        {{"-o", "out/x.txt", "in.txt"}, {"out/x.txt"}, 0, EIO},
        {{"-S", ".c", "in.txt", "two.txt", "three.txt"},
         {"in.txt.c", "two.txt.c", "three.txt.c"},
         1,
         EIO},
        {{"-t", "out", "in.txt", "two.txt"}, {"out/in.txt", "out/two.txt"}, 0, EROFS},
    };
    const std::string codes = "X\n010\n011\n101\n110\n100\n";
    for (const auto &run : runs) {
        TempDir dir;
        fillWithOldOutputs(dir, run.outputs);
        const std::vector<std::string> before = dir.entries();
        const std::vector<std::string> outBefore = testing::entriesOf(dir.filePath("out"));
        std::vector<std::string> arguments = run.arguments;
        arguments.insert(arguments.begin(), {"-q", "-k"});
        const std::string what = testing::join(arguments, " ");
        const testing::ChildOutcome outcome
            = testing::runChild({.cwd = dir.path(),
                                 .command = testing::converterCommand(arguments),
                                 .environment = testing::syncTraceEnvironment(
                                     {"VAROMEL_FAIL_ONLY=futimens",
                                      "VAROMEL_FAIL_CALL=" + std::to_string(run.failing + 1),
                                      "VAROMEL_FAIL_ERRNO=" + std::to_string(run.error)})});
        const std::string &failing = run.outputs[size_t(run.failing)];
        EXPECT_EQ(outcome.exitCode(), 1) << what;
        EXPECT_EQ(outcome.err,
                  "varomel-convert: cannot set the times of \"" + failing
                      + "\": " + std::strerror(run.error) + "\n")
            << what;
        for (const std::string &output : run.outputs)
            EXPECT_EQ(dir.read(output), output == failing ? "old\n" : codes)
                << what << ": " << output;
        EXPECT_EQ(dir.entries(), before) << what;
        EXPECT_EQ(testing::entriesOf(dir.filePath("out")), outBefore) << what;
    }
}

// A folder whose sync fails after its outputs were renamed into place, or that cannot be opened
// to be synced: in every kind of run, each output of the folder is told, with the new result in
// place, and the run fails. A folder that may not be read (0333) is synced through its file
// system instead, and the run goes on; only that sync's failure is told then.
TEST(SyncOrder, AFolderThatCannotBeSyncedIsToldForEachOutputWithTheNewResultInPlace)
{
    const struct
    {
        const char *name;
        std::vector<std::string> stages;
        const char *reason; // nullptr: the run succeeds
    } faults[] = {
        {"fsync",
         {"VAROMEL_FAIL_ONLY=fsync", "VAROMEL_FAIL_CALL=1", "VAROMEL_FAIL_ERRNO=5"},
         "Input/output error"},
        {"fsync_full",
         {"VAROMEL_FAIL_ONLY=fsync", "VAROMEL_FAIL_CALL=1", "VAROMEL_FAIL_ERRNO=28"},
         "No space left on device"},
        {"opening", {"VAROMEL_FOLDER_OPEN_ERROR=5"}, "Input/output error"},
        {"opening_out_of_descriptors", {"VAROMEL_FOLDER_OPEN_ERROR=24"}, "Too many open files"},
        {"opening_unreadable", {"VAROMEL_FOLDER_OPEN_ERROR=13"}, nullptr},
        {"opening_unreadable_and_syncfs",
         {"VAROMEL_FOLDER_OPEN_ERROR=13", "VAROMEL_FAIL_ONLY=syncfs", "VAROMEL_FAIL_CALL=1",
          "VAROMEL_FAIL_ERRNO=5"},
         "Input/output error"},
    };
    // Each kind of run, with its outputs; "{cwd}" for the current folder, which messages name
    // by its absolute path.
    const struct
    {
        std::vector<std::string> arguments;
        std::vector<std::string> outputs;
        const char *folder;
        bool standardInput;
    } runs[] = {
        {{"in.txt"}, {"Varomel.txt"}, "{cwd}", false},
        {{"-o", "out/x.txt", "in.txt"}, {"out/x.txt"}, "out", false},
        {{"-o", "x.txt", "in.txt"}, {"x.txt"}, "{cwd}", false},
        {{"-", "-o", "out/x.txt"}, {"out/x.txt"}, "out", true},
        {{"-t", "out", "in.txt", "two.txt", "three.txt"},
         {"out/in.txt", "out/two.txt", "out/three.txt"},
         "out",
         false},
        {{"-S", ".c", "in.txt", "two.txt"}, {"in.txt.c", "two.txt.c"}, "{cwd}", false},
    };
    const std::string codes = "X\n010\n011\n101\n110\n100\n";
    for (const auto &fault : faults) {
        for (const auto &run : runs) {
            TempDir dir;
            fillWithOldOutputs(dir, run.outputs);
            const std::vector<std::string> before = dir.entries();
            const std::string what
                = std::string(fault.name) + ": " + testing::join(run.arguments, " ");
            const testing::ChildOutcome outcome = testing::runChild(
                {.cwd = dir.path(),
                 .command = testing::converterCommand(run.arguments),
                 .standardInput
                 = run.standardInput ? std::optional<std::string>("0120\n21\n") : std::nullopt,
                 .environment = testing::syncTraceEnvironment(fault.stages)});
            char *real = ::realpath(dir.path().c_str(), nullptr);
            const std::string folder
                = std::string(run.folder) == "{cwd}" ? std::string(real) : run.folder;
            ::free(real);
            std::string err;
            if (fault.reason) {
                for (const std::string &output : run.outputs) {
                    err += "varomel-convert: cannot sync the folder \"";
                    err += folder + "\": " + fault.reason;
                    err += "; \"" + output + "\" is in place but may not be on the disk\n";
                }
            }
            EXPECT_EQ(outcome.exitCode(), fault.reason ? 1 : 0) << what;
            EXPECT_EQ(outcome.err, err) << what;
            EXPECT_EQ(outcome.out.empty(), fault.reason != nullptr) << what << ": " << outcome.out;
            for (const std::string &output : run.outputs)
                EXPECT_EQ(dir.read(output), codes) << what << ": " << output;
            EXPECT_EQ(dir.entries(), before) << what;
            std::vector<std::string> outputsThere;
            for (const std::string &output : run.outputs) {
                if (output.starts_with("out/"))
                    outputsThere.push_back(output.substr(4));
            }
            std::sort(outputsThere.begin(), outputsThere.end());
            EXPECT_EQ(testing::entriesOf(dir.filePath("out")), outputsThere) << what;
        }
    }
}

// Root converting its own private file, in a folder that a third user owns and whose old
// result (or a link standing there) is that user's: the result is never given to that user.
// Where the input is that user's too, the result stays theirs, and gets its owner only after
// its last write, so that nobody it is given to can open it while it is being written; but not
// where that user cannot reach the input (it lies in a folder of root's that they may not
// enter), for the result would give them what they cannot read.
TEST(SyncOrder, RootsResultIsGivenToNobodyElseAndOnlyOnceWritten)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, who alone may give a file away";
    constexpr uid_t Third = 41007;
    const struct
    {
        bool link;
        bool inputTheirs;
        bool inputHidden; // in a folder of root's, mode 0700
    } rows[]
        = {{false, false, false}, {true, false, false}, {false, true, false}, {false, true, true}};
    for (const auto &[link, inputTheirsAtAll, inputHidden] : rows) {
        const bool inputTheirs = inputTheirsAtAll && !inputHidden;
        TempDir dir;
        const std::string &folder = dir.path();
        ASSERT_EQ(::chown(folder.c_str(), Third, Third), 0);
        const std::string inputName = inputHidden ? "hidden/in.txt" : "in.txt";
        if (inputHidden) {
            ASSERT_EQ(::mkdir(dir.filePath("hidden").c_str(), 0700), 0);
        }
        dir.write(inputName, "0120\n21\n");
        const std::string input = folder + "/" += inputName;
        ::chmod(input.c_str(), 0600);
        if (inputTheirsAtAll) {
            ASSERT_EQ(::chown(input.c_str(), Third, Third), 0);
        }
        const std::string theirs = folder + (link ? "/theirs.txt" : "/Varomel.txt");
        dir.write(theirs.substr(folder.size() + 1), "old\n");
        ASSERT_EQ(::chown(theirs.c_str(), Third, Third), 0);
        ::chmod(theirs.c_str(), 0666);
        if (link) {
            ASSERT_EQ(::symlink("theirs.txt", (folder + "/Varomel.txt").c_str()), 0);
        }
        const std::string trace = folder + "/trace";
        const testing::ChildOutcome outcome
            = testing::runChild({.cwd = folder,
                                 .command = {VAROMEL_CONVERT_PATH, inputName},
                                 .environment = testing::syncTraceEnvironment(
                                     {"VAROMEL_SYNC_TRACE=" + trace, "VAROMEL_TRACE_WRITES=1"})});
        ASSERT_EQ(outcome.exitCode(), 0) << outcome.err;
        const std::vector<std::string> lines = testing::split(testing::readFile(trace), '\n');
        std::ptrdiff_t lastWrite = -1;
        auto firstChown = std::ptrdiff_t(lines.size());
        for (std::ptrdiff_t i = 0; i < std::ptrdiff_t(lines.size()); ++i) {
            const std::string &line = lines[size_t(i)];
            if (line.starts_with("write ") && testing::contains(line, ".Varomel.txt."))
                lastWrite = i;
            if (line.starts_with("fchown ")) {
                firstChown = std::min(firstChown, i);
                EXPECT_EQ(line.starts_with("fchown " + std::to_string(Third) + ':'), inputTheirs)
                    << line;
            }
        }
        EXPECT_GE(lastWrite, 0) << "the trace sees the writes";
        EXPECT_GT(firstChown, lastWrite) << "an owner given before the last write";
        EXPECT_EQ(firstChown < std::ptrdiff_t(lines.size()), inputTheirs);
        struct stat info = {};
        ASSERT_EQ(::lstat((folder + "/Varomel.txt").c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, inputTheirs ? Third : 0u);
        EXPECT_EQ(info.st_mode & 0077, 0u) << "a private input, a private result";
        if (link) {
            EXPECT_EQ(dir.read(std::string("theirs.txt")), std::string("old\n"));
        }
    }
}

} // namespace
} // namespace varomel

// An ending signal that comes while an input is read that does not come (a stalled file system,
// as the library loaded into the converter stages it: every read of the input waits a minute)
// ends the program at once, by that signal: what the run made is gone, and an output that was
// put in place before is whole. A batch waiting on such a read holds its folder no longer than
// its group's time: another run there gets its turn meanwhile.
#include "tests/cli/SyncTrace.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestTexts.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace varomel {
namespace {

using testing::TempDir;

const std::string Codes = "X\n010\n011\n101\n110\n100\n";

struct Folder
{
    TempDir dir;
    // Where the library says that the read waits.
    TempDir traces;
    Folder()
    {
        dir.write("a.txt", "0120\n21\n");
        dir.write("slow.txt", "0120\n21\n");
        dir.write("Varomel.txt", "kept\n");
        EXPECT_EQ(::mkdir(dir.filePath("out").c_str(), 0755), 0);
        dir.write("out/slow.txt", "kept\n");
    }
    testing::ChildOptions run(const std::vector<std::string> &arguments) const
    {
        return {.cwd = dir.path(),
                .command = testing::converterCommand(arguments),
                .environment = testing::syncTraceEnvironment(
                    {"VAROMEL_SLOW_READ_OF=slow.txt",
                     "VAROMEL_SYNC_TRACE=" + traces.filePath("trace")})};
    }
    // Waits until the run waits on its read, and the outputs given are in place (a busy machine
    // may take its time); false where that did not come in its time.
    bool readWaits(const std::vector<std::string> &inPlace) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            bool ready
                = traces.exists("trace") && testing::contains(traces.read("trace"), "slow read");
            for (const std::string &output : inPlace)
                ready = ready && dir.exists(output) && dir.read(output) == Codes;
            if (ready)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

TEST(SignalWhileReading, EndsTheRunAtOnceAndLeavesWhatWasInPlaceWhole)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> arguments;
        // The folder's entries, and out's, afterwards.
        std::vector<std::string> entries;
        std::vector<std::string> outEntries;
        // The outputs in place before the read: whole.
        std::vector<std::string> whole;
    };
    const std::vector<std::string> inputs = {"Varomel.txt", "a.txt", "out", "slow.txt"};
    const Case cases[] = {
        {"a_run_to_the_result_file", {"slow.txt"}, inputs, {"slow.txt"}, {}},
        {"a_filter", {"-o", "out/slow.txt", "slow.txt"}, inputs, {"slow.txt"}, {}},
        {"a_batch_into_a_folder",
         {"-t", "out", "a.txt", "slow.txt"},
         inputs,
         {"a.txt", "slow.txt"},
         {"out/a.txt"}},
        {"a_batch_with_a_suffix",
         {"-S", ".c", "a.txt", "slow.txt"},
         {"Varomel.txt", "a.txt", "a.txt.c", "out", "slow.txt"},
         {"slow.txt"},
         {"a.txt.c"}},
    };
    for (const Case &test : cases) {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            const Folder folder;
            testing::Child run(folder.run(test.arguments));
            const std::string shown = std::string(test.name) + ", signal " + std::to_string(signal);
            ASSERT_TRUE(folder.readWaits(test.whole)) << shown;
            run.signal(signal);
            const testing::ChildOutcome outcome = run.wait(std::chrono::seconds(10));
            EXPECT_TRUE(outcome.finished) << shown << ": it waited for the read";
            EXPECT_EQ(outcome.signal(), signal) << shown << ": " << outcome.err;
            EXPECT_EQ(folder.dir.entries(), test.entries) << shown;
            EXPECT_EQ(testing::entriesOf(folder.dir.filePath("out")), test.outEntries) << shown;
            EXPECT_EQ(folder.dir.read("Varomel.txt"), "kept\n") << shown;
            EXPECT_EQ(folder.dir.read("out/slow.txt"), "kept\n") << shown;
            for (const std::string &output : test.whole)
                EXPECT_EQ(folder.dir.read(output), Codes) << shown << ": " << output;
        }
    }
}

// The batch's group is put in place in its time while the next FILE's read goes on, and the
// folder let go: a run into that folder started meanwhile converts, without waiting out its
// ten seconds for the folder.
TEST(SignalWhileReading, ABatchWaitingOnAReadLetsItsFolderGoInItsGroupsTime)
{
    const Folder folder;
    testing::Child batch(folder.run({"-t", "out", "a.txt", "slow.txt"}));
    ASSERT_TRUE(folder.readWaits({}));
    testing::Child other({.cwd = folder.dir.path(),
                          .command = testing::converterCommand({"-o", "out/b.txt", "a.txt"})});
    const testing::ChildOutcome outcome = other.wait(std::chrono::seconds(8));
    EXPECT_TRUE(outcome.finished) << "it waited for the folder";
    EXPECT_EQ(outcome.exitCode(), 0) << outcome.err;
    EXPECT_EQ(folder.dir.read("out/b.txt"), Codes);
    EXPECT_EQ(folder.dir.read("out/a.txt"), Codes) << "the group was in place before";
    batch.signal(SIGTERM);
    const testing::ChildOutcome ended = batch.wait(std::chrono::seconds(10));
    EXPECT_EQ(ended.signal(), SIGTERM) << ended.err;
    EXPECT_TRUE(testing::contains(ended.out, "out/a.txt")) << "its completion line: " << ended.out;
    EXPECT_EQ(testing::entriesOf(folder.dir.filePath("out")),
              std::vector<std::string>({"a.txt", "b.txt", "slow.txt"}));
}

} // namespace
} // namespace varomel

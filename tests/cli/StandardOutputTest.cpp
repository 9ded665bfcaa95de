// Standard output as the codes' destination: every failed write counts, and the completion
// message comes before the note where both streams share a pipe.
#include "tests/cli/SyncTrace.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestTexts.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace varomel {
namespace {

// Every write of the codes to standard output counts: one that fails, wherever it comes, whatever
// the writes after it would do, makes the run a failure with status 1; a run whose every write
// went through succeeds, and gives exactly the codes. (The completion message goes through the
// C library's buffer, whose writes no preloaded library sees: a full standard output shows it.)
TEST(StandardOutput, AWriteThatFailsAtAnyPointIsAFailure)
{
    testing::TempDir dir;
    std::string input;
    std::string codes = "X\n";
    for (int i = 0; i < 200000; ++i) {
        input += "1\n";
        if (i > 0)
            codes += "000\n";
    }
    dir.write(std::string("in.txt"), input);
    const std::string trace = dir.filePath(std::string("trace"));
    const std::vector<std::vector<std::string>> runs
        = {{"-o", "-", "in.txt"}, {"-o", "/dev/stdout", "in.txt"}};
    for (const std::vector<std::string> &arguments : runs) {
        int failed = 0;
        for (int nth = 1; nth <= 16; ++nth) {
            SCOPED_TRACE(testing::join(arguments, " ") + ", write " + std::to_string(nth));
            ::unlink(trace.c_str());
            const testing::ChildOutcome outcome
                = testing::runChild({.cwd = dir.path(),
                                     .command = testing::converterCommand(arguments),
                                     .environment = testing::syncTraceEnvironment(
                                         {"VAROMEL_SYNC_TRACE=" + trace,
                                          "VAROMEL_FAIL_STDOUT_WRITE=" + std::to_string(nth)})});
            const bool injected
                = dir.exists("trace") && testing::contains(dir.read("trace"), "failed stdout");
            failed += injected ? 1 : 0;
            EXPECT_EQ(outcome.exitCode(), injected ? 1 : 0) << outcome.err;
            if (injected) {
                EXPECT_TRUE(outcome.err.starts_with("varomel-convert: ")) << outcome.err;
                EXPECT_TRUE(testing::contains(outcome.err, "Input/output error")) << outcome.err;
            } else {
                EXPECT_EQ(outcome.out, codes);
            }
        }
        // 800000 bytes of codes, in pieces of 64 KiB.
        EXPECT_EQ(failed, 13) << testing::join(arguments, " ");
    }
}

// A standard output that takes the first completion messages and then no more (a file at the
// limit of a file's size, ulimit -f): the flush that fails is a write error, told once, the
// status is 1, and what was written before stays written.
TEST(StandardOutput, ALastFlushThatFailsIsAWriteError)
{
    const std::string saved = "  Converted text saved in ";
    const std::string firstTwo = saved + "in0.txt.c   \n" + saved + "in1.txt.c   \n";
    const struct
    {
        std::vector<std::string> arguments;
        rlim_t most; // bytes that a file may hold
        std::string out;
    } rows[] = {
        {{"in0.txt"}, 30, (saved + "Varomel.txt   \n").substr(0, 30)},
        {{"-S", ".c", "in0.txt", "in1.txt", "in2.txt", "in3.txt"}, firstTwo.size(), firstTwo},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::join(row.arguments, " "));
        testing::TempDir dir;
        const testing::TempDir elsewhere;
        for (const char *name : {"in0.txt", "in1.txt", "in2.txt", "in3.txt"})
            dir.write(name, "0120\n21\n");
        elsewhere.write("out", "");
        const testing::ChildOutcome outcome
            = testing::runChild({.cwd = dir.path(),
                                 .command = testing::converterCommand(row.arguments),
                                 .limits = {{RLIMIT_FSIZE, row.most}},
                                 .standardOutputFile = elsewhere.filePath("out")});
        EXPECT_EQ(outcome.exitCode(), 1);
        EXPECT_EQ(outcome.err, "varomel-convert: write error: File too large\n");
        EXPECT_EQ(elsewhere.read("out"), row.out);
    }
}

// Both streams on one pipe, as 2>&1 makes them: the completion message comes before the note.
TEST(StandardOutput, TheCompletionMessageComesBeforeTheNoteOnOnePipe)
{
    testing::TempDir dir;
    dir.write(std::string("in.txt"), "12\n\n21\n");
    const testing::ChildOutcome outcome = testing::runChild(
        {.cwd = (dir.path()),
         .command = {"/bin/sh", "-c", "\"$0\" in.txt 2>&1", VAROMEL_CONVERT_PATH}});
    EXPECT_EQ(outcome.exitCode(), 0);
    EXPECT_EQ(outcome.out,
              std::string("  Converted text saved in Varomel.txt   \n"
                          "varomel-convert: note: \"in.txt\": the coding stopped at the empty item "
                          "on line 2; the rest of the file was not read\n"));
}

// In a batch on one pipe, each FILE's completion message comes before its line of -v, and both
// before the next FILE's.
TEST(StandardOutput, EachCompletionMessageComesBeforeItsVerboseLineOnOnePipe)
{
    testing::TempDir dir;
    std::string expected;
    std::string names;
    for (int k = 0; k < 5; ++k) {
        const std::string name = "in" + std::to_string(k) + ".txt";
        dir.write(name, "12\n21\n");
        names += " " + name;
        expected += "  Converted text saved in " + name + ".codes   \n";
        expected += "varomel-convert: \"" + name + "\" -> \"";
        expected += name + ".codes\": 4 codes\n";
    }
    const testing::ChildOutcome outcome
        = testing::runChild({.cwd = (dir.path()),
                             .command = {"/bin/sh", "-c", "\"$0\" -v -S .codes" + names + " 2>&1",
                                         VAROMEL_CONVERT_PATH}});
    EXPECT_EQ(outcome.exitCode(), 0);
    EXPECT_EQ(outcome.out, expected);
}

} // namespace
} // namespace varomel

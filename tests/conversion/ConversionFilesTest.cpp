// The conversion run on real files in a directory of its own: the limits, the files already
// in the directory, and a file system that fills up.
#include "conversion/ConversionRun.h"
#include "runtime/RuntimeError.h"
#include "runtime/files/NumberedTextFiles.h"
#include "tests/support/CaseNames.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestTexts.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace varomel::conversion {
namespace {

using runtime::RuntimeError;
using testing::PrintTo;
using testing::TempDir;

// The assertions compare file contents and messages against these exact names, so they must stay
// equal to the names that the conversion itself writes.
const std::string Work = "Convert.txt";
const std::string Result = "Varomel.txt";
using Names = std::vector<std::string>;
using testing::repeated;

// The fixture is built anew for each test, so no test sees the files of another. The helpers turn
// a thrown failure into a string, which lets a test compare success and failure in the same way.
class RunOnFiles : public ::testing::Test
{
protected:
    // Runs on the file name in the run's directory; the failure's message, or "" on success.
    std::string convert(const std::string &name) { return convertIn(dir, name); }
    // Only a RuntimeError becomes a returned message; an exception of another type leaves the
    // helper and fails the test. The file services are made again on each call, so loops that
    // convert several times carry over only what is on the disk.
    std::string convertIn(const TempDir &where, const std::string &name)
    {
        // An absolute name is used as it stands, which lets a test keep its input outside the
        // directory that the run writes to.
        const std::string path = name.starts_with('/') ? name : where.filePath(name);
        runtime::NumberedTextFiles files(where.path());
        testing::FakeMessageBox messages(log);
        try {
            // A throw from the run passes out of the macro to the catch below, so this expectation
            // is judged only when the run returns.
            EXPECT_EQ(runConversion(path, {files, messages}).result, RunResult::Converted);
        } catch (const RuntimeError &error) {
            // A failed run must have shown no message, and a successful one exactly one.
            EXPECT_TRUE(messages.shown.empty());
            return error.message();
        }
        EXPECT_EQ(messages.shown.size(), 1u);
        return {};
    }

    std::vector<std::string> log;
    TempDir dir;
};

TEST_F(RunOnFiles, TheExample)
{
    // Six characters give six lines. The predecessor carries over from one item to the next: the 2
    // that opens the second item follows the 0 that ended the first and becomes 110, while the 2
    // after a 1 becomes 011.
    dir.write("in.txt", "0120\n21\n");
    EXPECT_EQ(convert("in.txt"), std::string());
    EXPECT_EQ(dir.read(Result), std::string("X\n010\n011\n101\n110\n100\n"));
    EXPECT_EQ(dir.entries(), Names({"Varomel.txt", "in.txt"}));
}

struct LimitCase
{
    const char *name;
    std::string input;
    std::ptrdiff_t codes; // the lines of the result, or -1 when the run fails
    const char *reason;
    // Empty means that the text is not compared, so a case cannot use this field to demand an
    // empty result.
    std::string result = {}; // the whole result, where the case shows it
};

class LimitTest : public RunOnFiles, public ::testing::WithParamInterface<LimitCase>
{
};

TEST_P(LimitTest, CodesInFullOrFailsAndKeepsTheOldResult)
{
    const LimitCase &limit = GetParam();
    dir.write("in.txt", limit.input);
    // The old result is there in every case, so a failing run can be seen to leave it alone and a
    // successful one to replace it.
    dir.write(Result, "old\n");
    const std::string failure = convert("in.txt");
    if (limit.codes < 0) {
        EXPECT_EQ(failure, "cannot convert \"" + dir.filePath("in.txt") + "\": " + limit.reason);
        EXPECT_EQ(dir.read(Result), "old\n");
    } else {
        ASSERT_EQ(failure, std::string());
        const std::string result = dir.read(Result);
        // Each code ends with a newline, so the count of newlines is the count of codes.
        EXPECT_EQ(testing::countOf(result, '\n'), limit.codes);
        if (limit.codes > 0) {
            EXPECT_TRUE(result.starts_with("X\n"));
        }
        if (!limit.result.empty()) {
            EXPECT_EQ(testing::firstDifference(result, limit.result), "");
        }
    }
    EXPECT_EQ(dir.entries(), Names({"Varomel.txt", "in.txt"}));
}

// The cases stand in pairs, at a limit and one past it. Too many items only end the reading, while
// too many characters fail the run. Two items of 62500 times "12" are 125000 characters each,
// 250000 together, so one more "1" breaks the limit on the total though neither item is too long
// alone. In the last case the empty item ends the reading after "01", so the 300000 characters
// behind it break no limit and two codes come out.
INSTANTIATE_TEST_SUITE_P(
    Limits, LimitTest,
    ::testing::Values(
        LimitCase {"items_250000", repeated("1\n", 250000), 250000, ""},
        LimitCase {"items_250001_last_not_read", repeated("1\n", 250001), 250000, "",
                   "X\n" + repeated("000\n", 249999)},
        LimitCase {"one_item_of_250000", repeated("1", 250000), 250000, ""},
        LimitCase {"one_item_of_250001", repeated("1", 250001), -1,
                   "an item of more than 250000 characters"},
        LimitCase {"all_items_250000", repeated("12", 62500) + "\n" + repeated("12", 62500), 250000,
                   ""},
        LimitCase {"all_items_250001", repeated("12", 62500) + "\n" + repeated("12", 62500) + "1",
                   -1, "more than 250000 characters"},
        LimitCase {"long_line_after_empty_item", "01\n\n" + repeated("1", 300000), 2, ""}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// The codes give the input back, so the result is readable by no class of users (group,
// others) that cannot read the input: it has the bits it would have anyway (the old result's,
// or the umask's for a new one), less the group's and others' bits that the input lacks.
TEST_F(RunOnFiles, TheResultIsNeverReadableByMoreUsersThanTheInput)
{
    dir.write(std::string("in.txt"), "0120\n21\n");
    const std::string input = (dir.filePath(std::string("in.txt")));
    const std::string result = (dir.filePath(Result));
    // The mask can be read only by setting it, and it belongs to the whole process, so the old
    // value is kept and put back after the loops.
    const mode_t before = ::umask(0);
    for (const mode_t umask : {mode_t(022), mode_t(002), mode_t(077), mode_t(027)}) {
        for (const mode_t inputMode :
             {mode_t(0600), mode_t(0640), mode_t(0644), mode_t(0604), mode_t(0664), mode_t(0400)}) {
            // Here -1 stands for no old result, where the umask decides the mode of the new file.
            for (const int oldMode : {-1, 0664, 0600, 0644, 0666}) {
                ::umask(umask);
                ::chmod(input.c_str(), inputMode);
                ::unlink(result.c_str());
                // The mode is set by chmod after the write because the umask does not apply to
                // chmod, so the old file has exactly the bits of the row.
                if (oldMode >= 0) {
                    dir.write(Result, "old\n");
                    ::chmod(result.c_str(), mode_t(oldMode));
                }
                ASSERT_EQ(convert(std::string("in.txt")), std::string());
                struct stat info = {};
                ASSERT_EQ(::stat(result.c_str(), &info), 0);
                // With umask 022 and no old result the file would have 0644. An input of 0640
                // lacks 037, which leaves 0640. The owner's bits are not taken away: an input of
                // 0400 lacks 077, so an old 0664 becomes 0600.
                const mode_t wouldHave = oldMode >= 0 ? mode_t(oldMode) : 0666 & ~umask;
                const mode_t lacking = ~inputMode & 0077;
                EXPECT_EQ(info.st_mode & 0777, wouldHave & ~lacking)
                    << std::oct << "umask " << umask << ", input " << inputMode << ", old "
                    << oldMode;
            }
        }
    }
    ::umask(before);
}

TEST_F(RunOnFiles, FilesOfEarlierRunsAreReplaced)
{
    dir.write("in.txt", "12\n");
    dir.write(Result, "an earlier result\n");
    dir.write(Work, "an earlier work file\n");
    ASSERT_EQ(convert("in.txt"), std::string());
    EXPECT_EQ(dir.read(Result), std::string("X\n011\n"));
    EXPECT_FALSE(dir.exists(Work));
}

TEST_F(RunOnFiles, TheResultChosenAsTheInputIsReadBeforeItIsReplaced)
{
    // The two items give two codes only if they are read before the new result takes the place of
    // their file.
    dir.write(Result, "1\n2\n");
    ASSERT_EQ(convert(Result), std::string());
    EXPECT_EQ(dir.read(Result), std::string("X\n011\n"));
}

TEST_F(RunOnFiles, TheWorkFileIsNotTakenAsTheInputUnderAnyName)
{
    dir.write(Work, "0120\n");
    // A hard link and a symbolic link reach the same file under other names, so comparing names
    // would not be enough to refuse them.
    ASSERT_EQ(::link((dir.filePath(Work)).c_str(), (dir.filePath("hard.txt")).c_str()), 0);
    ASSERT_EQ(::symlink(dir.filePath(Work).c_str(), dir.filePath("soft.txt").c_str()), 0);
    for (const std::string &name : {Work, std::string("hard.txt"), std::string("soft.txt")}) {
        EXPECT_EQ(convert(name),
                  "cannot convert \"" + dir.filePath(name)
                      + "\": it is the work file Convert.txt, which the "
                        "conversion overwrites");
        EXPECT_EQ(dir.read(Work), std::string("0120\n"));
        EXPECT_FALSE(dir.exists(Result));
    }
}

TEST_F(RunOnFiles, WhatIsNotARegularFileIsNeitherReplacedNorWrittenThrough)
{
    dir.write("in.txt", "0120\n");
    TempDir elsewhere;
    // Opening a FIFO for writing can wait for a reader, so a run that opened it before looking at
    // its type could hang here. It lies outside the run's directory, so only the link to it
    // appears in the listing.
    ASSERT_EQ(::mkfifo((elsewhere.filePath("fifo")).c_str(), 0600), 0);
    struct Case
    {
        std::string name;
        std::function<void(const std::string &)> make;
        const char *reason;
    };
    const Case cases[] = {
        {Result, [](const std::string &p) { ::mkdir(p.c_str(), 0700); }, "it is a directory"},
        {Result, [](const std::string &p) { ::mkfifo((p).c_str(), 0600); },
         "it is not a regular file"},
        {Result,
         [&](const std::string &p) {
             EXPECT_EQ(::symlink(elsewhere.filePath("fifo").c_str(), p.c_str()), 0);
         },
         "it is not a regular file"},
        {Work, [](const std::string &p) { ::mkdir(p.c_str(), 0700); }, "it is a directory"},
        {Work,
         [&](const std::string &p) {
             EXPECT_EQ(::symlink(elsewhere.filePath("fifo").c_str(), p.c_str()), 0);
         },
         "it is not a regular file"},
    };
    for (const Case &c : cases) {
        TempDir run;
        run.write("in.txt", "0120\n");
        c.make(run.filePath(c.name));
        // The listing is taken after the obstacle is made, so equality afterwards shows that the
        // obstacle is still there and that no work file or partial result was added.
        const std::vector<std::string> before = run.entries();
        EXPECT_EQ(convertIn(run, "in.txt"), "cannot create \"" + c.name + "\": " + c.reason);
        EXPECT_EQ(run.entries(), before);
    }
}

class RunOnFullDisk : public RunOnFiles
{
protected:
    void SetUp() override
    {
        // The small file system is set up on the fixture's own directory, so the inherited helpers
        // write to it unchanged. Where it cannot be mounted the test is skipped, not failed.
        disk.emplace(dir.path(), 256);
        if (!disk->mounted())
            GTEST_SKIP() << disk->whyNot();
    }
    TempDir inputs; // outside the small file system
    // Being a member of the derived class, it is destroyed before the directory in the base class
    // on which it was set up.
    std::optional<testing::SmallFileSystem> disk;
};

// A full disk fails the run wherever it fills, with the file that could not be written named,
// and leaves the old result and nothing else.
TEST_F(RunOnFullDisk, FailsWhereTheDiskFillsAndKeepsTheOldResult)
{
    const struct
    {
        const char *where;
        // Each character takes two bytes in the work file, itself and a newline, and a three-digit
        // code with its newline takes four in the result. This ratio decides which of the two
        // files fills the disk.
        size_t characters;
        const char *failure;
    } rows[] = {
        // 200000 characters make a work file of 400000 bytes, more than the disk holds.
        {"while the work file is written", 200000,
         "cannot write \"Convert.txt\": No space left on device"},
        // A work file of 200000 bytes fits; the result of 400000 bytes beside it does not.
        {"while the result is written", 100000,
         "cannot write \"Varomel.txt\": No space left on device"},
    };
    for (const auto &row : rows) {
        inputs.write("in.txt", repeated("1", row.characters));
        dir.write(Result, "old\n");
        EXPECT_EQ(convert(inputs.filePath("in.txt")), row.failure) << row.where;
        EXPECT_EQ(dir.read(Result), "old\n") << row.where;
        // Both rows share one disk, so a work file left by the first would also take the space
        // that the second counts on.
        EXPECT_EQ(dir.entries(), Names({"Varomel.txt"})) << row.where;
    }
}

} // namespace
} // namespace varomel::conversion

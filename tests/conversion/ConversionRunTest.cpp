// The conversion run, step by step, through in-memory files and scripted services.
#include "conversion/ConversionRun.h"
#include "conversion/Batch.h"
#include "conversion/FilterRun.h"
#include "conversion/ItemCodes.h"
#include "runtime/RuntimeError.h"
#include "runtime/text/ByteSource.h"
#include "runtime/text/TextReader.h"
#include "runtime/text/Texts.h"
#include "tests/support/CaseNames.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/MemoryTextFiles.h"
#include "tests/support/RunInvariants.h"
#include "tests/support/TestRandom.h"
#include "tests/support/TestTexts.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace varomel::conversion {
namespace {

using runtime::MessageStyle;
using runtime::RuntimeError;
using testing::FakeMessageBox;
using testing::MemoryTextFiles;
using testing::PrintTo;

const std::string InputName = "in.txt";
const std::string Work = "Convert.txt";
const std::string Result = "Varomel.txt";
using Lines = std::vector<std::string>;

// The lines of the log that begin with prefix.
Lines withPrefix(const Lines &log, std::string_view prefix)
{
    Lines found;
    std::copy_if(log.begin(), log.end(), std::back_inserter(found),
                 [&](const std::string &line) { return line.starts_with(prefix); });
    return found;
}

class RunWithFakes : public ::testing::Test
{
protected:
    RunWithFakes() { files.log = &log; }

    RunOutcome run() { return runConversion(inputPath, {files, messages}); }
    RunResult result() { return run().result; }

    // The message of the failure that the run throws.
    std::string failure()
    {
        return testing::failureOf([this] { run(); });
    }

    std::vector<std::string> lines(const std::string &name) const
    {
        Lines result = testing::split(files.disk.at(name), '\n');
        EXPECT_EQ(result.back(), "") << "every line is ended";
        result.pop_back();
        return result;
    }

    std::vector<std::string> logWithout(const std::vector<std::string> &prefixes) const
    {
        std::vector<std::string> kept;
        for (const std::string &line : log) {
            if (std::none_of(prefixes.begin(), prefixes.end(),
                             [&](const std::string &p) { return line.starts_with(p); }))
                kept.push_back(line);
        }
        return kept;
    }

    std::vector<std::string> log;
    MemoryTextFiles files;
    FakeMessageBox messages {log};
    std::string inputPath = InputName;
};

TEST_F(RunWithFakes, TheExampleGoesThroughEveryStepInOrder)
{
    files.disk[InputName] = "0120\n21\n";
    EXPECT_EQ(result(), RunResult::Converted);

    // The input is read whole before anything in the directory is touched; the directory is
    // held from before the first change in it to after the last one, and let go before the
    // message, which waits for the user.
    EXPECT_EQ(
        logWithout({"atEnd", "read", "writeLine"}),
        Lines({"open 1 Input in.txt", "close 1", "lock", "leftovers", "open 2 Output Convert.txt",
               "close 2", "open 1 Input Convert.txt", "open 3 Replace Varomel.txt",
               "limitAccess 3 644", "close 3", "close 1", "remove Convert.txt", "unlock",
               "message   Converted text saved in Varomel.txt   "}));
    std::vector<std::string> workLines;
    for (const std::string &line : log) {
        if (line.starts_with("writeLine 2 "))
            workLines.push_back(line.substr(12));
    }
    EXPECT_EQ(workLines, std::vector<std::string>({"0", "1", "2", "0", "2", "1"}));
    EXPECT_EQ(lines(Result), std::vector<std::string>({"X", "010", "011", "101", "110", "100"}));
    EXPECT_FALSE(files.disk.contains(Work));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].style, MessageStyle::OkOnly);
}

TEST_F(RunWithFakes, ReadsAsManyItemsAsItNeedsAndNoMore)
{
    files.disk[InputName] = "";
    run();
    EXPECT_EQ(withPrefix(log, "readItem").size(), 0u) << "the end test comes before every read";

    log.clear();
    files.disk[InputName] = "01\n\n12\n";
    run();
    // The first item is taken with the plain ones, the empty one alone; nothing after it.
    EXPECT_EQ(withPrefix(log, "readPlainItems").size(), 1u);
    EXPECT_EQ(withPrefix(log, "readItem").size(), 1u) << "nothing after the empty item is read";
}

TEST_F(RunWithFakes, WithNoFileChosenItOnlySaysSo)
{
    inputPath.clear();
    EXPECT_EQ(result(), RunResult::NoFileChosen);
    EXPECT_EQ(log, std::vector<std::string>({"message Select File for converting"}));
    EXPECT_EQ(messages.shown[0].style, MessageStyle::OkOnly);
    EXPECT_TRUE(files.disk.empty());
}

// On generated files of digits, separators, quotes, blanks, byte-order marks, bytes that are
// not UTF-8 and characters of every length: the codes are the README's, and the filter writes
// the very same bytes, from a file or standard input, to a file or standard output.
TEST(GeneratedInputs, TheRunAndTheFilterWriteTheREADMEsCodes)
{
    testing::TestRandom random(20261218);
    for (int trial = 0; trial < 3000; ++trial) {
        const std::string input
            = testing::generatedInput(random, random.bounded(trial % 10 == 0 ? 400 : 40));
        ASSERT_EQ(testing::checkRun(input), std::string()) << "trial " << trial;
    }
}

TEST_F(RunWithFakes, APathOfBlanksIsStillAPath)
{
    inputPath = "  ";
    EXPECT_EQ(failure(), std::string("cannot open \"  \": No such file or directory"));
    EXPECT_TRUE(messages.shown.empty());
}

struct CodingCase
{
    const char *name;
    std::string input;
    std::vector<std::string> codes;
};

class CodingTest : public RunWithFakes, public ::testing::WithParamInterface<CodingCase>
{
};

TEST_P(CodingTest, WritesOneCodePerCharacter)
{
    files.disk[InputName] = GetParam().input;
    EXPECT_EQ(result(), RunResult::Converted);
    EXPECT_EQ(lines(Result), GetParam().codes);
    EXPECT_FALSE(files.disk.contains(Work));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, CodingTest,
    ::testing::Values(
        CodingCase {"example", "0120\n21\n", {"X", "010", "011", "101", "110", "100"}},
        CodingCase {"descending", "210", {"X", "100", "001"}},
        CodingCase {"zeros_have_no_code", "000", {"X", "X", "X"}},
        CodingCase {"predecessor_carries_over_items", "1,2", {"X", "011"}},
        CodingCase {"non_digit_is_a_predecessor_too", "1,a,1", {"X", "X", "X"}},
        CodingCase {"empty_item_ends_the_coding", "01\n\n12\n", {"X", "010"}},
        CodingCase {"empty_input", "", {}},
        // Two halves of a surrogate pair in two items are two characters.
        CodingCase {"surrogate_halves_in_two_items",
                    std::string("\xFF\xFE\x00\xD8,\x00\x00\xDC", 8),
                    {"X", "X"}},
        CodingCase {"character_outside_basic_plane",
                    "1\xF0\x9F\x98\x80"
                    "1",
                    {"X", "X", "X"}},
        // Commas, quotes and blanks inside an item come back from the work file as they
        // went in, one line each.
        CodingCase {"quoted_comma", "\"0,1\",1", {"X", "X", "X", "000"}},
        CodingCase {"quoted_blank", "\"1 1\"1\n11", {"X", "X", "X", "000", "000"}},
        CodingCase {"inner_quote", "1\"2\n2", {"X", "X", "X", "111"}}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

struct FaultCase
{
    const char *name;
    const char *operation; // the log line of the operation that fails
    int count;
};

class FaultTest : public RunWithFakes, public ::testing::WithParamInterface<FaultCase>
{
};

// Wherever the run fails, it closes what it opened, leaves no work file and keeps the old
// result file, and neither reports success nor ends the program.
TEST_P(FaultTest, LeavesNothingBehind)
{
    files.disk[InputName] = "0120\n21\n";
    files.disk[Result] = "old\n";
    files.failAt((GetParam().operation), GetParam().count, std::string("Input/output error"));

    const std::string message = failure();
    const Lines failed = withPrefix(log, GetParam().operation);
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(message, "operation " + failed.back() + ": Input/output error");
    EXPECT_TRUE(files.openNumbers().empty());
    EXPECT_FALSE(files.disk.contains(Work));
    EXPECT_EQ(files.disk.at(Result), std::string("old\n"));
    EXPECT_EQ(files.disk.at(InputName), std::string("0120\n21\n"));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(files.locked());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FaultTest,
    ::testing::Values(FaultCase {"input_cannot_be_opened", "open 1 Input in.txt", 1},
                      FaultCase {"work_file_cannot_be_made", "open 2", 1},
                      FaultCase {"input_cannot_be_read", "readPlainItems 1", 1},
                      FaultCase {"input_cannot_be_closed", "close 1", 1},
                      FaultCase {"work_file_cannot_be_written", "writeLine 2", 4},
                      FaultCase {"work_file_cannot_be_closed", "close 2", 1},
                      FaultCase {"work_file_cannot_be_reopened", "open 1 Input Convert.txt", 1},
                      FaultCase {"result_cannot_be_made", "open 3", 1},
                      FaultCase {"result_permissions_cannot_be_set", "limitAccess 3", 1},
                      FaultCase {"work_file_cannot_be_read_back", "readCharacterBytes 1", 1},
                      FaultCase {"result_cannot_be_written", "writeLine 3", 5},
                      FaultCase {"result_cannot_be_closed", "close 3", 1}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST_F(RunWithFakes, AWorkFileThatCannotBeDeletedStaysBesideTheCompleteResult)
{
    files.disk[InputName] = "0120\n21\n";
    files.failAt(std::string("remove Convert.txt"), 1, std::string("Permission denied"));
    EXPECT_EQ(failure(), std::string("operation remove Convert.txt: Permission denied"));
    EXPECT_EQ(lines(Result), std::vector<std::string>({"X", "010", "011", "101", "110", "100"}));
    EXPECT_TRUE(files.disk.contains(Work));
    EXPECT_TRUE(files.openNumbers().empty());
    EXPECT_TRUE(messages.shown.empty()) << "no completion message after a failure";
}

TEST_F(RunWithFakes, AFailureNamesTheFilesItLeavesBehind)
{
    files.disk[InputName] = "0120\n21\n";
    files.disk[Result] = "old\n";
    files.cancelLeaves = ".Varomel.txt.k3";
    files.failAt(std::string("close 3"), 1, std::string("Operation not permitted"));
    EXPECT_EQ(failure(),
              std::string("operation close 3: Operation not permitted; "
                          "\".Varomel.txt.k3\" is left behind"));
    EXPECT_EQ(files.disk.at(Result), std::string("old\n"));
}

// A work file that reads back otherwise than it was written (two characters on a line, an
// empty line, an empty line and then another where a character's line would be, fewer lines)
// is not coded: the run fails and the old result stays.
TEST_F(RunWithFakes, AWorkFileChangedBehindTheRunsBackIsNotCoded)
{
    const std::string changedReason = "it was changed during the conversion";
    const struct
    {
        std::string changed;
        std::string reason; // after "cannot read \"Convert.txt\": "
    } rows[] = {
        {"01\n2\n0\n", changedReason},
        {"0\n1\n2\n01\n", changedReason},
        {"0\n\n2\n0\n", changedReason},
        {"0\n\n\n2\n0\n", changedReason},
        {"\n\n1\n2\n0\n", changedReason},
        {"0\n1\n", "the file ends before the line that was expected"},
    };
    for (const auto &row : rows) {
        files.disk = {{InputName, "0120\n"}, {Result, "old\n"}};
        files.afterOperation = [&](const std::string &line) {
            if (line == std::string("close 2"))
                files.disk[Work] = row.changed;
        };
        EXPECT_EQ(failure(), "cannot read \"Convert.txt\": " + row.reason) << row.changed;
        EXPECT_EQ(files.disk.at(Result), std::string("old\n"));
        EXPECT_FALSE(files.disk.contains(Work));
        EXPECT_TRUE(files.openNumbers().empty());
    }
}

// What a work file of so many characters' lines gives, read the plainest way, a line at a time
// from characters decoded in pieces of the real size: the codes of its lines, or the failure.
std::string codesReadLineByLine(const std::string &workFile, std::ptrdiff_t charCount)
{
    runtime::MemorySource source(workFile);
    runtime::TextReader reader(source, "\"Convert.txt\"");
    PairCoder coder;
    std::string codes;
    try {
        for (std::ptrdiff_t line = 0; line < charCount; ++line) {
            const std::u16string_view workChar = reader.readLine(1);
            if (runtime::characterCount(workChar) != 1)
                return "cannot read \"Convert.txt\": it was changed during the conversion";
            codes += testing::utf8(coder.code(workChar)) + '\n';
        }
    } catch (const RuntimeError &error) {
        return error.message();
    }
    return codes;
}

// Whatever the work file holds when it is read back, and whatever the size of the pieces it is
// read in: lines of one ASCII character, of a character of any length, of a broken or a cut
// UTF-8 sequence, of a CR, of two characters, empty lines, byte-order marks, UTF-16, a last
// line without its end; the run codes, or refuses, exactly what a reading line by line gives.
TEST(WorkFileReadBack, GivesWhatTheLinesReadOneByOneGiveWhateverThePieceSize)
{
    std::vector<std::string> workFiles = {
        "0\n1\n2\n",
        std::string("\xEF\xBB\xBF") + "0\n1\n2\n",
        std::string("\xFF\xFE\x00\xD8\n\x00\x00\xDC\n\x00", 10),
        "\r\n\r\n\r\n",
        "\r\r\n1\n2\n",
        "0\n1\n2",
        "0\n\xC3\xA9\n2\n",
        "\xE2\x82\n\xAC\n2\n",
    };
    testing::TestRandom random(20261231);
    for (int trial = 0; trial < 400; ++trial)
        workFiles.push_back(
            testing::generatedWorkFile(random, random.bounded(trial % 10 == 0 ? 200 : 12)));
    for (const std::string &workFile : workFiles) {
        // As many characters as the lines, or one more or fewer.
        const std::ptrdiff_t lineCount = std::count(workFile.begin(), workFile.end(), '\n');
        for (const std::ptrdiff_t charCount : {lineCount, lineCount + 1, lineCount - 1}) {
            if (charCount < 0)
                continue;
            const std::string expected = codesReadLineByLine(workFile, charCount);
            std::vector<std::ptrdiff_t> pieceSizes(std::begin(testing::PieceSizes),
                                                   std::end(testing::PieceSizes));
            pieceSizes.push_back(runtime::ReadPieceSize);
            for (const std::ptrdiff_t pieceSize : pieceSizes) {
                MemoryTextFiles files;
                files.pieceSize = pieceSize;
                files.disk = {{InputName, std::string(static_cast<size_t>(charCount), '1')},
                              {Result, "old\n"}};
                files.afterOperation = [&](const std::string &line) {
                    if (line == std::string("close 2"))
                        files.disk[Work] = workFile;
                };
                std::vector<std::string> log;
                FakeMessageBox messages(log);
                const std::string failure = testing::failureOf([&] {
                    runConversion(InputName, {files, messages});
                });
                const std::string got = failure == "(no failure)" ? files.disk.at(Result) : failure;
                ASSERT_EQ(got, expected) << ::testing::PrintToString(workFile) << ", " << charCount
                                         << " characters, pieces of " << pieceSize << " bytes";
                if (failure != "(no failure)") {
                    EXPECT_EQ(files.disk.at(Result), std::string("old\n"));
                }
            }
        }
    }
}

TEST_F(RunWithFakes, TheResultUnderAnotherNameIsNotTakenAsTheInput)
{
    files.disk[InputName] = "0120\n";
    files.disk[Result] = "0120\n";
    files.sameFiles.push_back({InputName, Result});
    EXPECT_EQ(failure(),
              std::string("cannot convert \"in.txt\": it is the result file "
                          "Varomel.txt under another name, which the conversion "
                          "replaces"));
    EXPECT_TRUE(withPrefix(log, "open").empty()) << "nothing is touched";
    EXPECT_FALSE(files.locked());

    // Under its own name it is read in full before its new version replaces it.
    log.clear();
    inputPath = Result;
    EXPECT_EQ(result(), RunResult::Converted);
    EXPECT_EQ(lines(Result), std::vector<std::string>({"X", "010", "011", "101"}));
}

// --strict fails at once on a file that stops early: in every kind of run, before the folder
// is held or swept, nothing being opened to be written.
TEST(StrictRun, AFileThatStopsEarlyFailsBeforeTheFolderIsTouched)
{
    const std::vector<std::string> touching = {"lock", "leftovers", "open 2", "open 3", "hold"};
    const auto touched = [&](const Lines &log) {
        return std::any_of(log.begin(), log.end(), [&](const std::string &line) {
            return std::any_of(touching.begin(), touching.end(),
                               [&](const std::string &step) { return line.starts_with(step); });
        });
    };
    const std::string failure = "\"stops.txt\": the coding stopped at the empty item on line 2; "
                                "nothing was written";
    for (const char *kind : {"work file", "-o out.txt", "batch"}) {
        SCOPED_TRACE(kind);
        Lines log;
        MemoryTextFiles files;
        files.log = &log;
        FakeMessageBox messages {log};
        files.disk["stops.txt"] = "12\n\n21\n";
        files.disk["a.txt"] = "0120\n21\n";
        const RunServices services {files, messages};
        if (kind == std::string("batch")) {
            std::vector<BatchItem> items {{"stops.txt", {}, {}}, {"a.txt", {}, {}}};
            ASSERT_EQ(planBatch(files, {std::nullopt, ".c"}, items), "");
            Lines before;
            bool told = false;
            runBatch(items, files, {LeftUnread::Fails}, [&](const BatchReport &report) {
                if (report.item->input() == "stops.txt") {
                    EXPECT_EQ(report.failure, failure);
                    before = log;
                    told = true;
                }
                return true;
            });
            EXPECT_TRUE(told);
            EXPECT_FALSE(touched(before)) << testing::join(before, "\n");
            EXPECT_FALSE(files.disk.contains("stops.txt.c"));
            EXPECT_TRUE(files.disk.contains("a.txt.c")) << "the batch goes on";
        } else {
            EXPECT_EQ(testing::failureOf([&] {
                          if (kind == std::string("work file"))
                              runConversion("stops.txt", services, {LeftUnread::Fails});
                          else
                              runFilter("stops.txt", "out.txt", services, {LeftUnread::Fails});
                      }),
                      failure);
            EXPECT_FALSE(touched(log)) << testing::join(log, "\n");
            EXPECT_EQ(files.disk.size(), 2u);
        }
    }
}

// -k through the fake files: each output that is a file (the result of a run through the work
// file, an OUTPUT, the outputs of a batch) is given its input's times, not the work file's,
// before its close, which sets them before the file is put in place or held for its group; a
// run without -k never asks for them. Standard input has none, and standard output takes none.
TEST(KeptDates, EachFileOutputGetsItsInputsTimesBeforeItsClose)
{
    const runtime::FileDates inputDates {{1000000000, 123456789}, {1200000000, 987654321}};
    const struct
    {
        const char *kind;
        std::vector<std::string> outputs; // those that are files
    } kinds[] = {{"work file", {"Varomel.txt"}},
                 {"-o out.txt", {"out.txt"}},
                 {"- -o out.txt", {}},
                 {"-o -", {}},
                 {"batch", {"in.txt.c", "two.txt.c"}}};
    for (const auto &[kind, outputs] : kinds) {
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(std::string(kind) + (keep ? " -k" : ""));
            Lines log;
            MemoryTextFiles files;
            files.log = &log;
            FakeMessageBox messages {log};
            for (const char *input : {"in.txt", "two.txt"}) {
                files.disk[input] = "0120\n21\n";
                files.fileDates[input] = inputDates;
            }
            files.standardInput = "0120\n21\n";
            files.disk["out.txt"] = "old\n";
            files.fileDates["out.txt"] = {{5, 0}, {5, 0}};
            const RunServices services {files, messages};
            const RunChoices choices {LeftUnread::Noted, keep};
            if (kind == std::string("batch")) {
                std::vector<BatchItem> items {{"in.txt", {}, {}}, {"two.txt", {}, {}}};
                ASSERT_EQ(planBatch(files, {std::nullopt, ".c"}, items), "");
                runBatch(items, files, choices, [](const BatchReport &report) {
                    EXPECT_EQ(report.failure, "");
                    return true;
                });
            } else if (kind == std::string("work file")) {
                runConversion("in.txt", services, choices);
            } else {
                const bool toStandardOutput = kind == std::string("-o -");
                runFilter(kind == std::string("- -o out.txt") ? "-" : "in.txt",
                          toStandardOutput ? "-" : "out.txt", services, choices);
            }
            // Without -k nothing is asked; with it, the input's times are taken where it has
            // them, and given to every output that is a file, before its close.
            EXPECT_EQ(withPrefix(log, "dates").empty(), !keep);
            EXPECT_EQ(withPrefix(log, "keepDates").size(), keep ? outputs.size() : 0u);
            for (const std::string &output : outputs) {
                ASSERT_EQ(files.disk.at(output), "X\n010\n011\n101\n110\n100\n") << output;
                EXPECT_EQ(files.fileDates.contains(output), keep) << output;
                EXPECT_TRUE(!keep || files.fileDates.at(output) == inputDates) << output;
            }
            if (keep && !outputs.empty()) {
                const auto at = [&](const std::string &line) {
                    return std::find(log.begin(), log.end(), line) - log.begin();
                };
                EXPECT_LT(at("keepDates 3"), at("close 3")) << testing::join(log, "\n");
                EXPECT_LT(at("open 3 Replace " + outputs.front()), at("keepDates 3"));
            }
            // The new out.txt from standard input gets none; out.txt beside -o - keeps its own.
            if (kind == std::string("- -o out.txt")) {
                EXPECT_FALSE(files.fileDates.contains("out.txt"));
            }
            if (kind == std::string("-o -")) {
                EXPECT_TRUE(files.fileDates.at("out.txt") == runtime::FileDates({{5, 0}, {5, 0}}));
            }
        }
    }
}

// Times that cannot be set fail that output alone: its old version stays, and a batch goes on
// with the others.
TEST(KeptDates, TimesThatCannotBeSetFailThatOutputAndKeepTheOldOne)
{
    for (const bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "batch" : "-o");
        Lines log;
        MemoryTextFiles files;
        files.log = &log;
        FakeMessageBox messages {log};
        for (const char *input : {"in.txt", "two.txt"})
            files.disk[input] = "0120\n21\n";
        const std::string failing = batch ? "in.txt.c" : "out.txt";
        files.disk[failing] = "old\n";
        files.failAt("setTimes 3 " + failing, 1, "Operation not permitted");
        const RunChoices choices {LeftUnread::Noted, true};
        if (batch) {
            std::vector<BatchItem> items {{"in.txt", {}, {}}, {"two.txt", {}, {}}};
            ASSERT_EQ(planBatch(files, {std::nullopt, ".c"}, items), "");
            std::vector<std::string> told;
            runBatch(items, files, choices, [&](const BatchReport &report) {
                told.push_back(std::string(report.item->input()) + ": " + report.failure);
                return true;
            });
            EXPECT_EQ(told,
                      Lines({"in.txt: operation setTimes 3 in.txt.c: Operation not permitted",
                             "two.txt: "}));
            EXPECT_EQ(files.disk.at("two.txt.c"), "X\n010\n011\n101\n110\n100\n");
        } else {
            EXPECT_EQ(testing::failureOf([&] {
                          runFilter("in.txt", "out.txt", {files, messages}, choices);
                      }),
                      "operation setTimes 3 out.txt: Operation not permitted");
        }
        EXPECT_EQ(files.disk.at(failing), "old\n");
        EXPECT_TRUE(withPrefix(log, "place " + failing).empty());
        EXPECT_TRUE(files.openNumbers().empty());
    }
}

struct StopCase
{
    const char *name;
    std::string input;
    ReadingStop stop;
    std::ptrdiff_t line;
    // For the limit: the line of the first item left unread.
    std::ptrdiff_t restLine = 0;
};

class StopTest : public RunWithFakes, public ::testing::WithParamInterface<StopCase>
{
};

// What the converter tells the user of the rest of a file that was not read.
TEST_P(StopTest, TellsWhereTheReadingStoppedWhenItLeftSomethingUnread)
{
    files.disk[InputName] = GetParam().input;
    const RunOutcome outcome = run();
    EXPECT_EQ(outcome.result, RunResult::Converted);
    EXPECT_EQ(outcome.stop, GetParam().stop);
    EXPECT_EQ(outcome.stopLine, GetParam().line);
    EXPECT_EQ(outcome.restLine, GetParam().restLine);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StopTest,
    ::testing::Values(
        StopCase {"whole_file", "01\n12\n", ReadingStop::EndOfFile, 0},
        StopCase {"empty_line_at_the_end", "01\n\n", ReadingStop::EndOfFile, 0},
        StopCase {"empty_line_before_more", "01\n12\n\n21\n", ReadingStop::EmptyItem, 3},
        StopCase {"empty_first_line", "\n12\n", ReadingStop::EmptyItem, 1},
        StopCase {"two_commas", "1,,2", ReadingStop::EmptyItem, 1},
        StopCase {"cr_line_ends", "1\r2\r\r3", ReadingStop::EmptyItem, 3},
        StopCase {"items_beyond_the_limit", testing::repeated("1\n", MaxIndex) + "2\n",
                  ReadingStop::ItemLimit, MaxIndex, MaxIndex + 1},
        StopCase {"exactly_the_limit", testing::repeated("1\n", MaxIndex), ReadingStop::EndOfFile,
                  0},
        // After exactly the limit, what is no item leaves nothing unread.
        StopCase {"the_limit_then_a_blank_line", testing::repeated("1\n", MaxIndex) + "\n",
                  ReadingStop::EndOfFile, 0},
        StopCase {"the_limit_then_blanks", testing::repeated("1\n", MaxIndex) + " \t ",
                  ReadingStop::EndOfFile, 0},
        StopCase {"the_limit_then_a_final_comma", testing::repeated("1,", MaxIndex),
                  ReadingStop::EndOfFile, 0},
        StopCase {"the_limit_then_an_empty_item_before_more",
                  testing::repeated("1\n", MaxIndex) + "\n\n2\n", ReadingStop::EmptyItem,
                  MaxIndex + 1},
        // The unread items begin on the line of the last one read.
        StopCase {"one_line_beyond_the_limit", testing::repeated("1,", MaxIndex) + "2\n",
                  ReadingStop::ItemLimit, 1, 1},
        StopCase {"the_rest_after_blank_lines", testing::repeated("1\n", MaxIndex) + "  2\n",
                  ReadingStop::ItemLimit, MaxIndex, MaxIndex + 1}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST_F(RunWithFakes, TheWorkFileIsNeverTakenAsTheInput)
{
    files.disk[Work] = "0120\n";
    files.disk[InputName] = "0120\n";
    files.sameFiles.push_back({InputName, Work});
    for (const std::string &path : {Work, InputName}) {
        log.clear();
        inputPath = path;
        EXPECT_EQ(failure(),
                  "cannot convert \"" + path
                      + "\": it is the work file Convert.txt, which the conversion "
                        "overwrites");
        EXPECT_TRUE(withPrefix(log, "open").empty()) << "nothing is touched";
        EXPECT_EQ(files.disk.at(Work), std::string("0120\n"));
    }
}

} // namespace
} // namespace varomel::conversion

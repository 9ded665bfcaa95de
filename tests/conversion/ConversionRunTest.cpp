// The conversion run, step by step, through in-memory files and scripted services.
#include "conversion/ConversionRun.h"
#include "runtime/RuntimeError.h"
#include "tests/support/CaseNames.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/MemoryTextFiles.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RunInvariants.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace varomel::conversion {
namespace {

using runtime::MessageStyle;
using runtime::RuntimeError;
using testing::FakeMessageBox;
using testing::MemoryTextFiles;

const QByteArray InputName = "in.txt";
const QByteArray Work = "Convert.txt";
const QByteArray Result = "Varomel.txt";

class RunWithFakes : public ::testing::Test
{
protected:
    RunWithFakes() { files.log = &log; }

    RunOutcome run() { return runConversion(inputPath.toStdString(), {files, messages}); }
    RunResult result() { return run().result; }

    // The message of the failure that the run throws.
    QString failure()
    {
        return testing::failureOf([this] { run(); });
    }

    QStringList lines(const QByteArray &name) const
    {
        QStringList result = QString::fromUtf8(files.disk.at(name)).split(u'\n');
        EXPECT_EQ(result.takeLast(), QString()) << "every line is ended";
        return result;
    }

    QStringList logWithout(const QStringList &prefixes) const
    {
        QStringList kept;
        for (const QString &line : log) {
            if (std::none_of(prefixes.begin(), prefixes.end(),
                             [&](const QString &p) { return line.startsWith(p); }))
                kept.append(line);
        }
        return kept;
    }

    QStringList log;
    MemoryTextFiles files;
    FakeMessageBox messages {log};
    QByteArray inputPath = InputName;
};

TEST_F(RunWithFakes, TheExampleGoesThroughEveryStepInOrder)
{
    files.disk[InputName] = "0120\n21\n";
    EXPECT_EQ(result(), RunResult::Converted);

    // The directory is held from before the first file operation to after the last one, and
    // let go before the message, which waits for the user.
    EXPECT_EQ(
        logWithout({"atEnd", "readItem", "readLine", "writeLine"}),
        QStringList({"lock", "leftovers", "open 1 Input in.txt", "open 2 Output Convert.txt",
                     "close 1", "close 2", "open 1 Input Convert.txt", "open 3 Replace Varomel.txt",
                     "limitAccess 3 644", "close 3", "close 1", "remove Convert.txt", "unlock",
                     "message   Converted text saved in Varomel.txt   "}));
    QStringList workLines;
    for (const QString &line : log) {
        if (line.startsWith("writeLine 2 "))
            workLines.append(line.mid(12));
    }
    EXPECT_EQ(workLines, QStringList({"0", "1", "2", "0", "2", "1"}));
    EXPECT_EQ(lines(Result), QStringList({"X", "010", "011", "101", "110", "100"}));
    EXPECT_FALSE(files.disk.contains(Work));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].style, MessageStyle::OkOnly);
}

TEST_F(RunWithFakes, ReadsAsManyItemsAsItNeedsAndNoMore)
{
    files.disk[InputName] = "";
    run();
    EXPECT_EQ(log.filter("readItem").size(), 0) << "the end test comes before every read";

    log.clear();
    files.disk[InputName] = "01\n\n12\n";
    run();
    EXPECT_EQ(log.filter("readItem").size(), 2) << "nothing after the empty item is read";
}

TEST_F(RunWithFakes, WithNoFileChosenItOnlySaysSo)
{
    inputPath.clear();
    EXPECT_EQ(result(), RunResult::NoFileChosen);
    EXPECT_EQ(log, QStringList({"message Select File for converting"}));
    EXPECT_EQ(messages.shown[0].style, MessageStyle::OkOnly);
    EXPECT_TRUE(files.disk.empty());
}

// On generated files of digits, separators, quotes, blanks, byte-order marks, bytes that are
// not UTF-8 and characters of every length: the codes are the README's, and the filter writes
// the very same bytes, from a file or standard input, to a file or standard output.
TEST(GeneratedInputs, TheRunAndTheFilterWriteTheREADMEsCodes)
{
    const QList<QByteArray> pieces = {"0",
                                      "1",
                                      "2",
                                      "0",
                                      "1",
                                      "2",
                                      ",",
                                      "\n",
                                      "\r\n",
                                      "\r",
                                      " ",
                                      "\t",
                                      "\"",
                                      "x",
                                      "\xEF\xBB\xBF",
                                      "\xFF",
                                      "\xC3",
                                      "\xC3\xA9",
                                      "\xF0\x9F\x98\x80",
                                      "\xFE\xFF",
                                      "\0"};
    QRandomGenerator random(20261218);
    for (int trial = 0; trial < 3000; ++trial) {
        QByteArray input;
        const int length = int(random.bounded(trial % 10 == 0 ? 400 : 40));
        for (int i = 0; i < length; ++i)
            input += pieces[int(random.bounded(pieces.size()))];
        ASSERT_EQ(testing::checkRun(input), QString()) << input.toHex().toStdString();
    }
}

TEST_F(RunWithFakes, APathOfBlanksIsStillAPath)
{
    inputPath = "  ";
    EXPECT_EQ(failure(), QStringLiteral("cannot open \"  \": No such file or directory"));
    EXPECT_TRUE(messages.shown.isEmpty());
}

struct CodingCase
{
    const char *name;
    QByteArray input;
    QStringList codes;
};

using testing::PrintTo;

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
                    QByteArray("\xFF\xFE\x00\xD8,\x00\x00\xDC", 8),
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
    files.failAt(QString::fromUtf8(GetParam().operation), GetParam().count,
                 QStringLiteral("Input/output error"));

    const QString message = failure();
    const QStringList failed = log.filter(QString::fromUtf8(GetParam().operation));
    ASSERT_FALSE(failed.isEmpty());
    EXPECT_EQ(message, QStringLiteral("operation %1: Input/output error").arg(failed.last()));
    EXPECT_TRUE(files.openNumbers().empty());
    EXPECT_FALSE(files.disk.contains(Work));
    EXPECT_EQ(files.disk.at(Result), QByteArray("old\n"));
    EXPECT_EQ(files.disk.at(InputName), QByteArray("0120\n21\n"));
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_FALSE(files.locked());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FaultTest,
    ::testing::Values(FaultCase {"input_cannot_be_opened", "open 1 Input in.txt", 1},
                      FaultCase {"work_file_cannot_be_made", "open 2", 1},
                      FaultCase {"input_cannot_be_read", "readItem 1", 2},
                      FaultCase {"input_cannot_be_closed", "close 1", 1},
                      FaultCase {"work_file_cannot_be_written", "writeLine 2", 4},
                      FaultCase {"work_file_cannot_be_closed", "close 2", 1},
                      FaultCase {"work_file_cannot_be_reopened", "open 1 Input Convert.txt", 1},
                      FaultCase {"result_cannot_be_made", "open 3", 1},
                      FaultCase {"result_permissions_cannot_be_set", "limitAccess 3", 1},
                      FaultCase {"work_file_cannot_be_read_back", "readLine 1", 3},
                      FaultCase {"result_cannot_be_written", "writeLine 3", 5},
                      FaultCase {"result_cannot_be_closed", "close 3", 1}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST_F(RunWithFakes, AWorkFileThatCannotBeDeletedStaysBesideTheCompleteResult)
{
    files.disk[InputName] = "0120\n21\n";
    files.failAt(QStringLiteral("remove Convert.txt"), 1, QStringLiteral("Permission denied"));
    EXPECT_EQ(failure(), QStringLiteral("operation remove Convert.txt: Permission denied"));
    EXPECT_EQ(lines(Result), QStringList({"X", "010", "011", "101", "110", "100"}));
    EXPECT_TRUE(files.disk.contains(Work));
    EXPECT_TRUE(files.openNumbers().empty());
    EXPECT_TRUE(messages.shown.isEmpty()) << "no completion message after a failure";
}

TEST_F(RunWithFakes, AFailureNamesTheFilesItLeavesBehind)
{
    files.disk[InputName] = "0120\n21\n";
    files.disk[Result] = "old\n";
    files.cancelLeaves = ".Varomel.txt.k3";
    files.failAt(QStringLiteral("close 3"), 1, QStringLiteral("Operation not permitted"));
    EXPECT_EQ(failure(),
              QStringLiteral("operation close 3: Operation not permitted; "
                             "\".Varomel.txt.k3\" is left behind"));
    EXPECT_EQ(files.disk.at(Result), QByteArray("old\n"));
}

// A work file that reads back otherwise than it was written (two characters on a line, an
// empty line, fewer lines) is not coded: the run fails and the old result stays.
TEST_F(RunWithFakes, AWorkFileChangedBehindTheRunsBackIsNotCoded)
{
    for (const QByteArray &changed :
         {QByteArray("01\n2\n0\n"), QByteArray("0\n\n2\n0\n"), QByteArray("0\n1\n")}) {
        files.disk = {{InputName, "0120\n"}, {Result, "old\n"}};
        files.afterOperation = [&](const QString &line) {
            if (line == QStringLiteral("close 2"))
                files.disk[Work] = changed;
        };
        EXPECT_TRUE(failure().startsWith(QStringLiteral("cannot read \"Convert.txt\": ")))
            << changed.toStdString();
        EXPECT_EQ(files.disk.at(Result), QByteArray("old\n"));
        EXPECT_FALSE(files.disk.contains(Work));
        EXPECT_TRUE(files.openNumbers().empty());
    }
}

TEST_F(RunWithFakes, TheResultUnderAnotherNameIsNotTakenAsTheInput)
{
    files.disk[InputName] = "0120\n";
    files.disk[Result] = "0120\n";
    files.sameFiles.push_back({InputName, Result});
    EXPECT_EQ(failure(),
              QStringLiteral("cannot convert \"in.txt\": it is the result file "
                             "Varomel.txt under another name, which the conversion "
                             "replaces"));
    EXPECT_TRUE(log.filter("open").isEmpty()) << "nothing is touched";
    EXPECT_FALSE(files.locked());

    // Under its own name it is read in full before its new version replaces it.
    log.clear();
    inputPath = Result;
    EXPECT_EQ(result(), RunResult::Converted);
    EXPECT_EQ(lines(Result), QStringList({"X", "010", "011", "101"}));
}

struct StopCase
{
    const char *name;
    QByteArray input;
    ReadingStop stop;
    qsizetype line;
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
        StopCase {"items_beyond_the_limit", QByteArray("1\n").repeated(MaxIndex) + "2\n",
                  ReadingStop::ItemLimit, MaxIndex},
        StopCase {"exactly_the_limit", QByteArray("1\n").repeated(MaxIndex), ReadingStop::EndOfFile,
                  0}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST_F(RunWithFakes, TheWorkFileIsNeverTakenAsTheInput)
{
    files.disk[Work] = "0120\n";
    files.disk[InputName] = "0120\n";
    files.sameFiles.push_back({InputName, Work});
    for (const QByteArray &path : {Work, InputName}) {
        log.clear();
        inputPath = path;
        EXPECT_EQ(failure(),
                  QStringLiteral("cannot convert \"%1\": it is the work file "
                                 "Convert.txt, which the conversion overwrites")
                      .arg(QString::fromUtf8(path)));
        EXPECT_TRUE(log.filter("open").isEmpty()) << "nothing is touched";
        EXPECT_EQ(files.disk.at(Work), QByteArray("0120\n"));
    }
}

} // namespace
} // namespace varomel::conversion

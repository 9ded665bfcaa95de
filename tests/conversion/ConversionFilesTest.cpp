// The conversion run on real files in a directory of its own: the limits, the files already
// in the directory, and a file system that fills up.
#include "conversion/ConversionRun.h"
#include "runtime/RuntimeError.h"
#include "runtime/files/NumberedTextFiles.h"
#include "tests/support/CaseNames.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varomel::conversion {
namespace {

using runtime::RuntimeError;
using testing::TempDir;

const QString Work = QStringLiteral("Convert.txt");
const QString Result = QStringLiteral("Varomel.txt");

QByteArray repeated(const QByteArray &piece, qsizetype times)
{
    return piece.repeated(times);
}

class RunOnFiles : public ::testing::Test
{
protected:
    // Runs on the file name in the run's directory; the failure's message, or "" on success.
    QString convert(const QString &name) { return convertIn(dir, name); }
    QString convertIn(const TempDir &where, const QString &name)
    {
        const QString path = QDir::isAbsolutePath(name) ? name : where.filePath(name);
        runtime::NumberedTextFiles files(where.bytes());
        testing::FakeMessageBox messages(log);
        try {
            EXPECT_EQ(runConversion(testing::pathBytes(path), {files, messages}).result,
                      RunResult::Converted);
        } catch (const RuntimeError &error) {
            EXPECT_TRUE(messages.shown.isEmpty());
            return QString::fromStdString(error.message());
        }
        EXPECT_EQ(messages.shown.size(), 1);
        return {};
    }

    QStringList log;
    TempDir dir;
};

TEST_F(RunOnFiles, TheExample)
{
    dir.write("in.txt", "0120\n21\n");
    EXPECT_EQ(convert("in.txt"), QString());
    EXPECT_EQ(dir.read(Result), QByteArray("X\n010\n011\n101\n110\n100\n"));
    EXPECT_EQ(dir.entries(), QStringList({"Varomel.txt", "in.txt"}));
}

struct LimitCase
{
    const char *name;
    QByteArray input;
    qsizetype codes; // the lines of the result, or -1 when the run fails
    const char *reason;
    QByteArray result = {}; // the whole result, where the case shows it
};

using testing::PrintTo;

class LimitTest : public RunOnFiles, public ::testing::WithParamInterface<LimitCase>
{
};

TEST_P(LimitTest, CodesInFullOrFailsAndKeepsTheOldResult)
{
    const LimitCase &limit = GetParam();
    dir.write("in.txt", limit.input);
    dir.write(Result, "old\n");
    const QString failure = convert("in.txt");
    if (limit.codes < 0) {
        EXPECT_EQ(failure,
                  QStringLiteral("cannot convert \"%1\": %2")
                      .arg(dir.filePath("in.txt"), QString::fromUtf8(limit.reason)));
        EXPECT_EQ(dir.read(Result), QByteArray("old\n"));
    } else {
        ASSERT_EQ(failure, QString());
        const QByteArray result = dir.read(Result);
        EXPECT_EQ(result.count('\n'), limit.codes);
        if (limit.codes > 0) {
            EXPECT_TRUE(result.startsWith("X\n"));
        }
        if (!limit.result.isEmpty()) {
            EXPECT_EQ(result, limit.result);
        }
    }
    EXPECT_EQ(dir.entries(), QStringList({"Varomel.txt", "in.txt"}));
}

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
    dir.write(QStringLiteral("in.txt"), "0120\n21\n");
    const QByteArray input = QFile::encodeName(dir.filePath(QStringLiteral("in.txt")));
    const QByteArray result = QFile::encodeName(dir.filePath(Result));
    const mode_t before = ::umask(0);
    for (const mode_t umask : {mode_t(022), mode_t(002), mode_t(077), mode_t(027)}) {
        for (const mode_t inputMode :
             {mode_t(0600), mode_t(0640), mode_t(0644), mode_t(0604), mode_t(0664), mode_t(0400)}) {
            for (const int oldMode : {-1, 0664, 0600, 0644, 0666}) {
                ::umask(umask);
                ::chmod(input.constData(), inputMode);
                ::unlink(result.constData());
                if (oldMode >= 0) {
                    dir.write(Result, "old\n");
                    ::chmod(result.constData(), mode_t(oldMode));
                }
                ASSERT_EQ(convert(QStringLiteral("in.txt")), QString());
                struct stat info = {};
                ASSERT_EQ(::stat(result.constData(), &info), 0);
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
    ASSERT_EQ(convert("in.txt"), QString());
    EXPECT_EQ(dir.read(Result), QByteArray("X\n011\n"));
    EXPECT_FALSE(dir.exists(Work));
}

TEST_F(RunOnFiles, TheResultChosenAsTheInputIsReadBeforeItIsReplaced)
{
    dir.write(Result, "1\n2\n");
    ASSERT_EQ(convert(Result), QString());
    EXPECT_EQ(dir.read(Result), QByteArray("X\n011\n"));
}

TEST_F(RunOnFiles, TheWorkFileIsNotTakenAsTheInputUnderAnyName)
{
    dir.write(Work, "0120\n");
    ASSERT_EQ(::link(QFile::encodeName(dir.filePath(Work)).constData(),
                     QFile::encodeName(dir.filePath("hard.txt")).constData()),
              0);
    ASSERT_TRUE(QFile::link(dir.filePath(Work), dir.filePath("soft.txt")));
    for (const QString &name : {Work, QStringLiteral("hard.txt"), QStringLiteral("soft.txt")}) {
        EXPECT_EQ(convert(name),
                  QStringLiteral("cannot convert \"%1\": it is the work file "
                                 "Convert.txt, which the conversion overwrites")
                      .arg(dir.filePath(name)));
        EXPECT_EQ(dir.read(Work), QByteArray("0120\n"));
        EXPECT_FALSE(dir.exists(Result));
    }
}

TEST_F(RunOnFiles, WhatIsNotARegularFileIsNeitherReplacedNorWrittenThrough)
{
    dir.write("in.txt", "0120\n");
    TempDir elsewhere;
    ASSERT_EQ(::mkfifo(QFile::encodeName(elsewhere.filePath("fifo")).constData(), 0600), 0);
    struct Case
    {
        QString name;
        std::function<void(const QString &)> make;
        const char *reason;
    };
    const Case cases[] = {
        {Result, [](const QString &p) { QDir().mkdir(p); }, "it is a directory"},
        {Result, [](const QString &p) { ::mkfifo(QFile::encodeName(p).constData(), 0600); },
         "it is not a regular file"},
        {Result, [&](const QString &p) { QFile::link(elsewhere.filePath("fifo"), p); },
         "it is not a regular file"},
        {Work, [](const QString &p) { QDir().mkdir(p); }, "it is a directory"},
        {Work, [&](const QString &p) { QFile::link(elsewhere.filePath("fifo"), p); },
         "it is not a regular file"},
    };
    for (const Case &c : cases) {
        TempDir run;
        run.write("in.txt", "0120\n");
        c.make(run.filePath(c.name));
        const QStringList before = run.entries();
        EXPECT_EQ(convertIn(run, "in.txt"),
                  QStringLiteral("cannot create \"%1\": %2").arg(c.name, c.reason));
        EXPECT_EQ(run.entries(), before);
    }
}

class RunOnFullDisk : public RunOnFiles
{
protected:
    void SetUp() override
    {
        disk.emplace(dir.path(), 256);
        if (!disk->mounted())
            GTEST_SKIP() << disk->whyNot().toStdString();
    }
    TempDir inputs; // outside the small file system
    std::optional<testing::SmallFileSystem> disk;
};

TEST_F(RunOnFullDisk, WhileTheWorkFileIsWritten)
{
    // 200000 characters make a work file of 400000 bytes, more than the disk holds.
    inputs.write("in.txt", repeated("1", 200000));
    dir.write(Result, "old\n");
    EXPECT_EQ(convert(inputs.filePath("in.txt")),
              QStringLiteral("cannot write \"Convert.txt\": No space left on device"));
    EXPECT_EQ(dir.read(Result), QByteArray("old\n"));
    EXPECT_EQ(dir.entries(), QStringList({"Varomel.txt"}));
}

TEST_F(RunOnFullDisk, WhileTheResultIsWritten)
{
    // A work file of 200000 bytes fits; the result of 400000 bytes beside it does not.
    inputs.write("in.txt", repeated("1", 100000));
    dir.write(Result, "old\n");
    EXPECT_EQ(convert(inputs.filePath("in.txt")),
              QStringLiteral("cannot write \"Varomel.txt\": No space left on device"));
    EXPECT_EQ(dir.read(Result), QByteArray("old\n"));
    EXPECT_EQ(dir.entries(), QStringList({"Varomel.txt"}));
}

} // namespace
} // namespace varomel::conversion

// The order in which a result reaches the disk, seen through a library loaded into the
// converter: the new version is synced before it is renamed into place, and the folder after,
// so that a power loss leaves the old result or the new one, whole.
#include "tests/support/ChildProcess.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varomel {
namespace {

using testing::TempDir;

// The trace of one run: its lines, with the folder's path as DIR and a temporary as TEMP.
QStringList traceOf(const TempDir &dir, const QStringList &arguments)
{
    const QString trace = dir.filePath(QStringLiteral("trace"));
    testing::ChildOptions options {.cwd = QFile::encodeName(dir.path()),
                                   .command = {VAROMEL_CONVERT_PATH}};
    for (const QString &argument : arguments)
        options.command << QFile::encodeName(argument);
    // A converter built with AddressSanitizer would insist on its own library coming first.
    options.environment = {"LD_PRELOAD=" VAROMEL_SYNC_TRACE_LIBRARY,
                           "VAROMEL_SYNC_TRACE=" + QFile::encodeName(trace),
                           "ASAN_OPTIONS=" + qgetenv("ASAN_OPTIONS") + ":verify_asan_link_order=0"};
    const testing::ChildOutcome outcome = testing::runChild(options);
    EXPECT_EQ(outcome.exitCode(), 0) << outcome.err.toStdString();
    QFile file(trace);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no trace)")};
    QString text = QString::fromUtf8(file.readAll());
    file.remove();
    const QString folder = QFileInfo(dir.path()).canonicalFilePath();
    text.replace(folder, QStringLiteral("DIR"));
    // The new version in its private folder, with or without a name there.
    text.replace(
        QRegularExpression(QStringLiteral("\\.(Varomel|out)\\.txt\\.varomel-part-[0-9a-z]{12}"
                                          "(/[^ \\n]*( \\(deleted\\))?)?")),
        QStringLiteral(".\\1.txt.TEMP"));
    return text.split(u'\n', Qt::SkipEmptyParts);
}

TEST(SyncOrder, TheNewVersionIsSyncedThenRenamedThenTheFolderSynced)
{
    TempDir dir;
    dir.write(QStringLiteral("in.txt"), "0120\n21\n");
    dir.write(QStringLiteral("out.txt"), "old\n");
    EXPECT_EQ(traceOf(dir, {"in.txt"}),
              QStringList({"fdatasync DIR/.Varomel.txt.TEMP",
                           "rename DIR/.Varomel.txt.TEMP DIR/Varomel.txt", "fsync DIR"}));
    EXPECT_EQ(traceOf(dir, {"-o", "out.txt", "in.txt"}),
              QStringList({"fdatasync DIR/.out.txt.TEMP", "exchange DIR/.out.txt.TEMP DIR/out.txt",
                           "fsync DIR"}));
    EXPECT_EQ(dir.read(QStringLiteral("out.txt")), QByteArray("X\n010\n011\n101\n110\n100\n"));
}

// Root converting its own private file, in a folder that a third user owns and whose old
// result (or a link standing there) is that user's: the result is never given to that user.
// Where the input is that user's too, the result stays theirs, and gets its owner only after
// its last write, so that nobody it is given to can open it while it is being written.
TEST(SyncOrder, RootsResultIsGivenToNobodyElseAndOnlyOnceWritten)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, who alone may give a file away";
    constexpr uid_t Third = 41007;
    for (const auto &[link, inputTheirs] :
         {std::pair {false, false}, std::pair {true, false}, std::pair {false, true}}) {
        TempDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        ASSERT_EQ(::chown(folder.constData(), Third, Third), 0);
        dir.write(QStringLiteral("in.txt"), "0120\n21\n");
        const QByteArray input = folder + "/in.txt";
        ::chmod(input.constData(), 0600);
        if (inputTheirs) {
            ASSERT_EQ(::chown(input.constData(), Third, Third), 0);
        }
        const QByteArray theirs = folder + (link ? "/theirs.txt" : "/Varomel.txt");
        dir.write(QFile::decodeName(theirs.mid(folder.size() + 1)), "old\n");
        ASSERT_EQ(::chown(theirs.constData(), Third, Third), 0);
        ::chmod(theirs.constData(), 0666);
        if (link) {
            ASSERT_EQ(::symlink("theirs.txt", (folder + "/Varomel.txt").constData()), 0);
        }
        const QByteArray trace = folder + "/trace";
        const testing::ChildOutcome outcome = testing::runChild(
            {.cwd = folder,
             .command = {VAROMEL_CONVERT_PATH, "in.txt"},
             .environment
             = {"LD_PRELOAD=" VAROMEL_SYNC_TRACE_LIBRARY, "VAROMEL_SYNC_TRACE=" + trace,
                "VAROMEL_TRACE_WRITES=1", "ASAN_OPTIONS=verify_asan_link_order=0"}});
        ASSERT_EQ(outcome.exitCode(), 0) << outcome.err.toStdString();
        QFile file(QFile::decodeName(trace));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        qsizetype lastWrite = -1;
        qsizetype firstChown = lines.size();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].startsWith("write ") && lines[i].contains(".Varomel.txt."))
                lastWrite = i;
            if (lines[i].startsWith("fchown ")) {
                firstChown = std::min(firstChown, i);
                EXPECT_EQ(lines[i].startsWith("fchown " + QByteArray::number(Third) + ':'),
                          inputTheirs)
                    << lines[i].toStdString();
            }
        }
        EXPECT_GE(lastWrite, 0) << "the trace sees the writes";
        EXPECT_GT(firstChown, lastWrite) << "an owner given before the last write";
        EXPECT_EQ(firstChown < lines.size(), inputTheirs);
        struct stat info = {};
        ASSERT_EQ(::lstat((folder + "/Varomel.txt").constData(), &info), 0);
        EXPECT_EQ(info.st_uid, inputTheirs ? Third : 0u);
        EXPECT_EQ(info.st_mode & 0077, 0u) << "a private input, a private result";
        if (link) {
            EXPECT_EQ(dir.read(QStringLiteral("theirs.txt")), QByteArray("old\n"));
        }
    }
}

// What a co-user or the system could do at one exact moment, staged by the preloaded library
// so that it happens every time.
class StagedMoment : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir.write(QStringLiteral("in.txt"), "0120\n21\n");
        dir.write(QStringLiteral("Varomel.txt"), "old\n");
        dir.write(QStringLiteral("out.txt"), "old\n");
        dir.write(QStringLiteral("private.txt"), "2\n2\n2\n2\n2\n2\n");
    }

    testing::ChildOutcome run(const QList<QByteArray> &arguments, const QByteArray &stage)
    {
        testing::ChildOptions options {.cwd = QFile::encodeName(dir.path()),
                                       .command = {VAROMEL_CONVERT_PATH}};
        options.command += arguments;
        // A signal that dumps core leaves no core file in the folder.
        options.limits = {{RLIMIT_CORE, 0}};
        options.environment = {"LD_PRELOAD=" VAROMEL_SYNC_TRACE_LIBRARY, stage,
                               "ASAN_OPTIONS=verify_asan_link_order=0"};
        return testing::runChild(options);
    }

    TempDir dir;
    const QByteArray codes = "X\n010\n011\n101\n110\n100\n";
};

// A file put under the name of a FIFO just after it was looked at, as it is opened, is not
// written to: what was opened is looked at again.
TEST_F(StagedMoment, AFileSwappedInForAFifoAsItIsOpenedIsNotWritten)
{
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    dir.write(QStringLiteral("decoy"), "theirs\n");
    const testing::ChildOutcome outcome
        = run({"-o", fifo, "in.txt"},
              "VAROMEL_SWAP_AT_DEVICE_OPEN=" + QFile::encodeName(dir.filePath("decoy")));
    EXPECT_EQ(outcome.exitCode(), 1);
    EXPECT_EQ(outcome.err,
              "varomel-convert: cannot write \"" + fifo
                  + "\": it was replaced while it was opened\n");
    EXPECT_EQ(dir.read(QStringLiteral("fifo")), QByteArray("theirs\n"));
}

// A file renamed over the new version after the last check and just before the rename (only
// root could, in the run's private folder) is not put in place: the old file stays.
TEST_F(StagedMoment, ANewVersionReplacedJustBeforeItsRenameIsNotPutInPlace)
{
    const QByteArray stranger = QFile::encodeName(dir.filePath(QStringLiteral("stranger.txt")));
    for (const QList<QByteArray> &arguments :
         {QList<QByteArray> {"in.txt"}, {"-o", "out.txt", "in.txt"}}) {
        dir.write(QStringLiteral("stranger.txt"), "2\n");
        const testing::ChildOutcome outcome
            = run(arguments, "VAROMEL_SWAP_BEFORE_RENAME=" + stranger);
        EXPECT_EQ(outcome.exitCode(), 1) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains("its new version was replaced"))
            << outcome.err.toStdString();
        EXPECT_EQ(dir.read(QStringLiteral("Varomel.txt")), QByteArray("old\n"));
        EXPECT_EQ(dir.read(QStringLiteral("out.txt")), QByteArray("old\n"));
        EXPECT_EQ(dir.entries(), QStringList({"Varomel.txt", "in.txt", "out.txt", "private.txt"}));
    }
}

// A signal to end the program that comes before the result is complete: the old result stays,
// nothing of the run's is left, and the program ends by the signal; in a run to Varomel.txt and
// in one to an output of the user's choosing, SIGQUIT as the others.
TEST_F(StagedMoment, AnEndingSignalBeforeTheResultIsCompleteLeavesTheOldOne)
{
    for (const int signal : {SIGTERM, SIGQUIT, SIGUSR1}) {
        for (const QList<QByteArray> &arguments :
             {QList<QByteArray> {"in.txt"}, {"-o", "out.txt", "in.txt"}}) {
            const testing::ChildOutcome outcome
                = run(arguments, "VAROMEL_RAISE_AT_SYNC=" + QByteArray::number(signal));
            EXPECT_EQ(outcome.signal(), signal) << outcome.err.toStdString();
            EXPECT_EQ(dir.read(QStringLiteral("Varomel.txt")), QByteArray("old\n"));
            EXPECT_EQ(dir.read(QStringLiteral("out.txt")), QByteArray("old\n"));
            EXPECT_EQ(dir.entries(),
                      QStringList({"Varomel.txt", "in.txt", "out.txt", "private.txt"}));
        }
    }
}

// A name that stands for a file with the work file's inode number, on another device, is not
// the work file: device and inode both count.
TEST_F(StagedMoment, AFileOfTheSameInodeOnAnotherDeviceIsNotTheWorkFile)
{
    const testing::ChildOutcome outcome = run({"in.txt"}, "VAROMEL_OTHER_DEVICE=Convert.txt");
    EXPECT_EQ(outcome.exitCode(), 1);
    EXPECT_TRUE(
        outcome.err.contains("cannot read \"Convert.txt\": it was replaced during the conversion"))
        << outcome.err.toStdString();
    EXPECT_EQ(dir.read(QStringLiteral("Varomel.txt")), QByteArray("old\n"));
}

// From its making to its deletion the work file is read through the run's own descriptor,
// never opened by name again: a link renamed over it at the very moment it is read back is not
// read, and is not removed either.
TEST_F(StagedMoment, TheWorkFileIsNeverOpenedByNameAgain)
{
    const QByteArray link = QFile::encodeName(dir.filePath(QStringLiteral("link")));
    ASSERT_EQ(::symlink("private.txt", link.constData()), 0);
    const testing::ChildOutcome outcome = run({"in.txt"}, "VAROMEL_SWAP_AT_REWIND=" + link);
    EXPECT_EQ(outcome.exitCode(), 0) << outcome.err.toStdString();
    EXPECT_EQ(dir.read(QStringLiteral("Varomel.txt")), codes);
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("Convert.txt"))).isSymLink())
        << "the swap was staged";
    EXPECT_EQ(dir.read(QStringLiteral("private.txt")), QByteArray("2\n2\n2\n2\n2\n2\n"));
}

} // namespace
} // namespace varomel

namespace varomel {
namespace {

// Every write of the codes to standard output counts: one that fails, wherever it comes, whatever
// the writes after it would do, makes the run a failure with status 1; a run whose every write
// went through succeeds, and gives exactly the codes. (The completion message goes through the
// C library's buffer, whose writes no preloaded library sees: a full standard output shows it.)
TEST(StandardOutput, AWriteThatFailsAtAnyPointIsAFailure)
{
    testing::TempDir dir;
    QByteArray input;
    QByteArray codes = "X\n";
    for (int i = 0; i < 200000; ++i) {
        input += "1\n";
        if (i > 0)
            codes += "000\n";
    }
    dir.write(QStringLiteral("in.txt"), input);
    const QString trace = dir.filePath(QStringLiteral("trace"));
    const QList<QByteArrayList> runs = {{"-o", "-", "in.txt"}, {"-o", "/dev/stdout", "in.txt"}};
    for (const QByteArrayList &arguments : runs) {
        int failed = 0;
        for (int nth = 1; nth <= 16; ++nth) {
            SCOPED_TRACE(arguments.join(' ').toStdString() + ", write " + std::to_string(nth));
            QFile::remove(trace);
            testing::ChildOptions options {.cwd = QFile::encodeName(dir.path()),
                                           .command
                                           = QByteArrayList {VAROMEL_CONVERT_PATH} + arguments};
            options.environment
                = {"LD_PRELOAD=" VAROMEL_SYNC_TRACE_LIBRARY,
                   "VAROMEL_SYNC_TRACE=" + QFile::encodeName(trace),
                   "VAROMEL_FAIL_STDOUT_WRITE=" + QByteArray::number(nth),
                   "ASAN_OPTIONS=" + qgetenv("ASAN_OPTIONS") + ":verify_asan_link_order=0"};
            const testing::ChildOutcome outcome = testing::runChild(options);
            QFile file(trace);
            const bool injected
                = file.open(QIODevice::ReadOnly) && file.readAll().contains("failed stdout");
            failed += injected ? 1 : 0;
            EXPECT_EQ(outcome.exitCode(), injected ? 1 : 0) << outcome.err.toStdString();
            if (injected) {
                EXPECT_TRUE(outcome.err.startsWith("varomel-convert: "))
                    << outcome.err.toStdString();
                EXPECT_TRUE(outcome.err.contains("Input/output error"))
                    << outcome.err.toStdString();
            } else {
                EXPECT_EQ(outcome.out, codes);
            }
        }
        // 800000 bytes of codes, in pieces of 64 KiB.
        EXPECT_EQ(failed, 13) << arguments.join(' ').toStdString();
    }
}

// Both streams on one pipe, as 2>&1 makes them: the completion message comes before the note.
TEST(StandardOutput, TheCompletionMessageComesBeforeTheNoteOnOnePipe)
{
    testing::TempDir dir;
    dir.write(QStringLiteral("in.txt"), "12\n\n21\n");
    const testing::ChildOutcome outcome = testing::runChild(
        {.cwd = QFile::encodeName(dir.path()),
         .command = {"/bin/sh", "-c", "\"$0\" in.txt 2>&1", VAROMEL_CONVERT_PATH}});
    EXPECT_EQ(outcome.exitCode(), 0);
    EXPECT_EQ(outcome.out,
              QByteArray("  Converted text saved in Varomel.txt   \n"
                         "varomel-convert: note: \"in.txt\": the coding stopped at the empty item "
                         "on line 2; the rest of the file was not read\n"));
}

} // namespace
} // namespace varomel

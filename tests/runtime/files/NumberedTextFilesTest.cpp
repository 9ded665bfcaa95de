// The numbered text files on a real file system.
#include "runtime/files/NumberedTextFiles.h"
#include "runtime/RuntimeError.h"
#include "runtime/files/ReplacementFile.h"
#include "tests/support/FailureOf.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/QtTexts.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varomel::runtime {
namespace {

using testing::TempDir;

using testing::failureOf;

TEST(NumberedTextFiles, DigitLinesReadBackAsTheSameItems)
{
    TempDir dir;
    NumberedTextFiles files(dir.bytes());
    files.open(2, FileMode::Output, "Convert.txt");
    for (const char16_t *digit : {u"0", u"1", u"2"})
        files.writeLine(2, digit);
    files.close(2);
    EXPECT_EQ(dir.read(QStringLiteral("Convert.txt")), QByteArray("0\n1\n2\n"));

    files.open(2, FileMode::Input, "Convert.txt");
    QStringList items;
    while (!files.atEnd(2))
        items.append(testing::toQString(files.readItem(2, 10)));
    files.close(2);
    EXPECT_EQ(items, QStringList({"0", "1", "2"}));
}

TEST(NumberedTextFiles, ReplaceTakesThePlaceOfTheOldFileOnlyWhenClosed)
{
    TempDir dir;
    dir.write(QStringLiteral("Varomel.txt"), "old\n");
    NumberedTextFiles files(dir.bytes());

    files.open(3, FileMode::Replace, "Varomel.txt");
    files.writeLine(3, u"X");
    EXPECT_EQ(dir.read(QStringLiteral("Varomel.txt")), QByteArray("old\n"));
    files.cancel(3);
    EXPECT_EQ(dir.read(QStringLiteral("Varomel.txt")), QByteArray("old\n"));
    EXPECT_EQ(dir.entries(), QStringList({"Varomel.txt"})) << "no temporary file is left";

    files.open(3, FileMode::Replace, "Varomel.txt");
    files.writeLine(3, u"X");
    files.writeLine(3, u"010");
    files.close(3);
    EXPECT_EQ(dir.read(QStringLiteral("Varomel.txt")), QByteArray("X\n010\n"));
}

mode_t modeOf(const QString &path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Whatever the umask, nobody but the owner can open a work file, or a new version before it is
// complete (someone who opened it early could read it later).
TEST(NumberedTextFiles, FilesBeingWrittenAreTheOwnersAlone)
{
    TempDir dir;
    NumberedTextFiles files(dir.bytes());
    const mode_t before = ::umask(0);
    files.open(2, FileMode::Output, "Convert.txt");
    files.open(3, FileMode::Replace, "Varomel.txt");
    files.writeLine(3, u"X");
    ::umask(before);
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("Convert.txt"))), 0600u);
    // The new version lies in a folder that only the owner may enter; where it has a name
    // there, nobody else could open it either.
    const QStringList entries = dir.entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_TRUE(entries[0].startsWith(QStringLiteral(".Varomel.txt.")));
    EXPECT_EQ(modeOf(dir.filePath(entries[0])), 0700u);
    for (const QString &inside :
         QDir(dir.filePath(entries[0]))
             .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden))
        EXPECT_EQ(modeOf(dir.filePath(entries[0] + u'/' + inside)), 0600u);
    files.close(3);
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("Varomel.txt"))), 0666u)
        << "the umask's, at the end";
}

// A file the run made is read back only as that file: one that has taken its name, a link
// among them, is not read, and is not removed either.
TEST(NumberedTextFiles, AMadeFileIsReadBackOnlyWhileItsNameStandsForIt)
{
    TempDir dir;
    dir.write(QStringLiteral("private.txt"), "2\n");
    NumberedTextFiles files(dir.bytes());
    for (const bool link : {true, false}) {
        files.open(2, FileMode::Output, "Convert.txt");
        files.writeLine(2, u"0");
        files.close(2);
        const QByteArray work = QFile::encodeName(dir.filePath(QStringLiteral("Convert.txt")));
        const QByteArray taken = QFile::encodeName(dir.filePath(QStringLiteral("taken")));
        if (link)
            ASSERT_EQ(::symlink("private.txt", taken.constData()), 0);
        else
            dir.write(QStringLiteral("taken"), "1\n");
        ASSERT_EQ(::rename(taken.constData(), work.constData()), 0);
        EXPECT_EQ(failureOf([&] { files.open(1, FileMode::Input, "Convert.txt"); }),
                  QStringLiteral("cannot read \"Convert.txt\": it was replaced during the "
                                 "conversion"));
        files.remove("Convert.txt");
        EXPECT_TRUE(dir.exists(QStringLiteral("Convert.txt"))) << "not ours to remove";
        ASSERT_EQ(::unlink(work.constData()), 0);
    }
    EXPECT_EQ(dir.read(QStringLiteral("private.txt")), QByteArray("2\n"));
}

// A co-user who may write the folder cannot put a file of theirs in place of the new version:
// it is made in a private folder of the run's own, and renamed from that folder's descriptor.
// Another folder, with a file of theirs as its new version, renamed over the private one
// while it is still empty, is not taken for it: the run fails and the old file stays.
TEST(NumberedTextFiles, AReplacedTemporaryIsNotPutInPlace)
{
    TempDir dir;
    dir.write(QStringLiteral("Varomel.txt"), "old\n");
    NumberedTextFiles files(dir.bytes());
    files.open(3, FileMode::Replace, "Varomel.txt");
    files.writeLine(3, u"X");
    QString temporary;
    for (const QString &name : dir.entries()) {
        if (name.startsWith(QStringLiteral(".Varomel.txt.")))
            temporary = name;
    }
    ASSERT_FALSE(temporary.isEmpty());
    const QByteArray taken = QFile::encodeName(dir.filePath(QStringLiteral("taken")));
    ASSERT_EQ(::mkdir(taken.constData(), 0777), 0);
    dir.write(QStringLiteral("taken/new"), "1\n");
    const bool swapped
        = ::rename(taken.constData(), QFile::encodeName(dir.filePath(temporary))) == 0;
    const QString failure = failureOf([&] { files.close(3); });
    if (swapped) {
        EXPECT_TRUE(failure.startsWith(QStringLiteral("cannot replace \"Varomel.txt\"")))
            << failure.toStdString();
        EXPECT_EQ(dir.read(QStringLiteral("Varomel.txt")), QByteArray("old\n"));
        files.cancel(3);
    } else {
        // A private folder that already holds the new version cannot be renamed over.
        EXPECT_EQ(failure, QString());
        EXPECT_EQ(dir.read(QStringLiteral("Varomel.txt")), QByteArray("X\n"));
    }
    EXPECT_FALSE(QFileInfo(dir.filePath(QStringLiteral("Varomel.txt"))).isSymLink());
}

TEST(NumberedTextFiles, LeftoversAreOnlyWhatKilledRunsLeft)
{
    TempDir dir;
    const auto inDir = [&](const QString &name) { return QFile::encodeName(dir.filePath(name)); };
    const QString marker
        = QStringLiteral(".Varomel.txt.") + QLatin1String(runtime::TemporaryMarker);
    const QString dead = marker + QStringLiteral("0123456789ab");
    const QString deadEmpty = marker + QStringLiteral("zzzzzzzzzzzz");
    const QString live = marker + QStringLiteral("live00000000");
    const QStringList userFiles
        = {".Varomel.txt.bak",  ".Varomel.txt.old",     ".Varomel.txt.orig",     ".Varomel.txt.1",
           ".Varomel.txt.save", ".Varomel.txt.backup1", ".Varomel.txt.abc",      "Varomel.txt",
           "other.txt",         marker + "short",       marker + "0123456789abc"};
    for (const QString &name : userFiles)
        dir.write(name, "x\n");
    dir.write(QStringLiteral("Convert.txt"), "1\n");
    for (const QString &folder : {dead, deadEmpty, live})
        ASSERT_EQ(::mkdir(inDir(folder), 0700), 0);
    dir.write(dead + QStringLiteral("/new"), "010\n");
    // A link with a folder's name leads elsewhere.
    ASSERT_EQ(::symlink(QFile::encodeName(dir.path()).constData(),
                        inDir(marker + QStringLiteral("link00000000"))),
              0);
    // A live run holds its folder's lock.
    const int liveFd = ::open(inDir(live), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(liveFd, LOCK_EX), 0);
    if (::geteuid() == 0) {
        // Another user's folder is that user's.
        const QString theirs = marker + QStringLiteral("theirs000000");
        ASSERT_EQ(::mkdir(inDir(theirs), 0700), 0);
        ASSERT_EQ(::chown(inDir(theirs), 65534, 65534), 0);
    }
    const QStringList before = dir.entries();
    NumberedTextFiles files(dir.bytes());
    files.removeLeftovers("Convert.txt", "Varomel.txt");
    EXPECT_EQ(dir.entries(), before) << "not without the lock";

    files.lockDirectory(".");
    files.removeLeftovers("Convert.txt", "Varomel.txt");
    files.unlockDirectory();
    QStringList expected = before;
    for (const QString &name : {QStringLiteral("Convert.txt"), dead, deadEmpty})
        expected.removeOne(name);
    EXPECT_EQ(dir.entries(), expected);

    // A replacement of the file sweeps the same, lock or none.
    for (const QString &folder : {dead, deadEmpty})
        ASSERT_EQ(::mkdir(inDir(folder), 0700), 0);
    files.open(3, FileMode::Replace, "Varomel.txt");
    files.cancel(3);
    EXPECT_EQ(dir.entries(), expected);
    EXPECT_EQ(dir.read(QStringLiteral("Varomel.txt")), QByteArray("x\n"));
    ::close(liveFd);
}

TEST(NumberedTextFiles, OutputIsUtf8WithLineFeeds)
{
    TempDir dir;
    NumberedTextFiles files(dir.bytes());
    files.open(2, FileMode::Output, "out.txt");
    files.writeLine(2, u"\u00e9");
    files.writeLine(2, u"\U0001F600");
    files.close(2);
    EXPECT_EQ(dir.read(QStringLiteral("out.txt")), QByteArray("\xC3\xA9\n\xF0\x9F\x98\x80\n"));
}

TEST(NumberedTextFiles, AByteOrderMarkCharacterAtTheStartReadsBack)
{
    TempDir dir;
    NumberedTextFiles files(dir.bytes());
    files.open(2, FileMode::Output, "Convert.txt");
    files.writeLine(2, u"\ufeff");
    files.writeLine(2, u"\ufeff");
    files.close(2);
    files.open(1, FileMode::Input, "Convert.txt");
    EXPECT_EQ(files.readLine(1, 1), std::u16string_view(u"\ufeff"));
    EXPECT_EQ(files.readLine(1, 1), std::u16string_view(u"\ufeff"));
    EXPECT_TRUE(files.atEnd(1));
}

TEST(NumberedTextFiles, RefusesWhatIsNotARegularFile)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    ASSERT_TRUE(QFile::link(dir.filePath("fifo"), dir.filePath("link-to-fifo")));
    NumberedTextFiles files(dir.bytes());

    // Nothing here may block: a FIFO without a writer or reader is refused at once.
    struct Case
    {
        FileMode mode;
        const char *name;
        const char *message;
    };
    for (const Case &c : {
             Case {FileMode::Input, "fifo", "cannot open \"fifo\": it is not a regular file"},
             Case {FileMode::Input, "folder", "cannot open \"folder\": it is a directory"},
             Case {FileMode::Input, "missing",
                   "cannot open \"missing\": No such file or directory"},
             Case {FileMode::Output, "fifo", "cannot create \"fifo\": it is not a regular file"},
             Case {FileMode::Output, "link-to-fifo",
                   "cannot create \"link-to-fifo\": it is not a regular file"},
             Case {FileMode::Replace, "folder", "cannot create \"folder\": it is a directory"},
             Case {FileMode::Replace, "link-to-fifo",
                   "cannot create \"link-to-fifo\": it is not a regular file"},
         }) {
        EXPECT_EQ(failureOf([&] { files.open(1, c.mode, c.name); }), QString::fromUtf8(c.message));
        EXPECT_THROW(files.close(1), RuntimeError) << "nothing stays open after a refusal";
    }
    EXPECT_TRUE(QFileInfo(dir.filePath("link-to-fifo")).isSymLink());
}

TEST(NumberedTextFiles, TellsOneNameFromAnotherOfTheSameFile)
{
    TempDir dir;
    dir.write(QStringLiteral("a.txt"), "1");
    dir.write(QStringLiteral("b.txt"), "1");
    ASSERT_EQ(::link(QFile::encodeName(dir.filePath("a.txt")).constData(),
                     QFile::encodeName(dir.filePath("hard.txt")).constData()),
              0);
    ASSERT_TRUE(QFile::link(dir.filePath("a.txt"), dir.filePath("soft.txt")));
    NumberedTextFiles files(dir.bytes());
    const std::string soft = testing::pathBytes(dir.filePath("soft.txt"));
    EXPECT_EQ(files.identify("a.txt", "hard.txt"), FileIdentity::OtherName);
    EXPECT_EQ(files.identify(soft, "a.txt"), FileIdentity::OtherName);
    EXPECT_EQ(files.identify("a.txt", soft), FileIdentity::OtherName);
    EXPECT_EQ(files.identify("a.txt", "a.txt"), FileIdentity::SameName);
    EXPECT_EQ(files.identify(testing::pathBytes(dir.filePath("a.txt")), "./a.txt"),
              FileIdentity::SameName);
    EXPECT_EQ(files.identify("a.txt", "b.txt"), FileIdentity::Different);
    EXPECT_EQ(files.identify("a.txt", "missing.txt"), FileIdentity::Different);
}

TEST(NumberedTextFiles, NumbersAreFreeOnlyAfterClosing)
{
    TempDir dir;
    dir.write(QStringLiteral("in.txt"), "1\n");
    NumberedTextFiles files(dir.bytes());
    files.open(1, FileMode::Input, "in.txt");
    EXPECT_EQ(failureOf([&] { files.open(1, FileMode::Input, "in.txt"); }),
              QStringLiteral("file number 1: a file is already open with that number"));
    files.close(1);
    EXPECT_EQ(failureOf([&] { files.readItem(1, 10); }),
              QStringLiteral("file number 1: no file is open with that number"));
    EXPECT_EQ(failureOf([&] { files.remove("missing.txt"); }),
              QStringLiteral("cannot delete \"missing.txt\": No such file or directory"));
}

class FullFileSystem : public ::testing::Test
{
protected:
    void SetUp() override
    {
        disk.emplace(dir.path(), 64);
        if (!disk->mounted())
            GTEST_SKIP() << disk->whyNot().toStdString();
    }
    TempDir dir;
    std::optional<testing::SmallFileSystem> disk;
};

TEST_F(FullFileSystem, AFailedWriteIsReportedAndTheOldFileStays)
{
    dir.write(QStringLiteral("Varomel.txt"), "old\n");
    NumberedTextFiles files(dir.bytes());
    const QString message = failureOf([&] {
        files.open(3, FileMode::Replace, "Varomel.txt");
        for (int i = 0; i < 100000; ++i)
            files.writeLine(3, u"010");
        files.close(3);
    });
    EXPECT_EQ(message, QStringLiteral("cannot write \"Varomel.txt\": No space left on device"));
    files.cancel(3);
    EXPECT_EQ(dir.read(QStringLiteral("Varomel.txt")), QByteArray("old\n"));
    EXPECT_EQ(dir.entries(), QStringList({"Varomel.txt"}));
}

TEST_F(FullFileSystem, AWriteThatFailsOnlyAtTheCloseIsReportedToo)
{
    // Small enough to sit in a buffer until the file is closed.
    dir.write(QStringLiteral("filler"), QByteArray(qsizetype {60} * 1024, 'f'));
    dir.write(QStringLiteral("Varomel.txt"), "old\n");
    NumberedTextFiles files(dir.bytes());
    const QString message = failureOf([&] {
        files.open(3, FileMode::Replace, "Varomel.txt");
        for (int i = 0; i < 2000; ++i)
            files.writeLine(3, u"010");
        files.close(3);
    });
    EXPECT_EQ(message, QStringLiteral("cannot write \"Varomel.txt\": No space left on device"));
    EXPECT_EQ(dir.read(QStringLiteral("Varomel.txt")), QByteArray("old\n"));
}

} // namespace
} // namespace varomel::runtime

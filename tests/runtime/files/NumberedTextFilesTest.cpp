// The numbered text files on a real file system: the table of numbers, what each mode opens and
// refuses, and the failures in the user's words.
#include "runtime/files/NumberedTextFiles.h"
#include "runtime/RuntimeError.h"
#include "runtime/files/ReplacementFile.h"
#include "tests/support/FailureOf.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace varomel::runtime {
namespace {

using testing::failureOf;
using testing::TempDir;
using Names = std::vector<std::string>;

TEST(NumberedTextFiles, DigitLinesReadBackAsTheSameItems)
{
    TempDir dir;
    NumberedTextFiles files(dir.path());
    files.open(2, FileMode::Output, "Convert.txt");
    for (const char16_t *digit : {u"0", u"1", u"2"})
        files.writeLine(2, digit);
    files.close(2);
    EXPECT_EQ(dir.read("Convert.txt"), "0\n1\n2\n");

    files.open(2, FileMode::Input, "Convert.txt");
    std::vector<std::u16string> items;
    while (!files.atEnd(2))
        items.emplace_back(files.readItem(2, 10));
    files.close(2);
    EXPECT_EQ(items, std::vector<std::u16string>({u"0", u"1", u"2"}));
}

bool sameTime(const timespec &first, const timespec &second)
{
    return first.tv_sec == second.tv_sec && first.tv_nsec == second.tv_nsec;
}

// An input's times, to the nanosecond, as it had them when it was opened (its reading may
// change its access time); standard input has none. A new version given them has them once in
// place; one that is cancelled leaves the old file with its own.
TEST(NumberedTextFiles, AnInputsTimesGoToTheNewVersionThatKeepsThem)
{
    TempDir dir;
    dir.write("in.txt", "0\n");
    dir.write("old.txt", "old\n");
    const timespec set[2] = {{1000000000, 123456789}, {1100000000, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.filePath("in.txt").c_str(), set, 0), 0);
    NumberedTextFiles files(dir.path());
    files.open(1, FileMode::StandardInput, "");
    EXPECT_FALSE(files.dates(1).has_value());
    files.close(1);
    files.open(1, FileMode::Input, "in.txt");
    const std::optional<FileDates> dates = files.dates(1);
    ASSERT_TRUE(dates.has_value());
    EXPECT_TRUE(sameTime(dates->accessed, set[0]));
    EXPECT_TRUE(sameTime(dates->modified, set[1]));
    files.close(1);
    for (const char *name : {"new.txt", "old.txt"}) {
        struct stat before = {};
        ::stat(dir.filePath("old.txt").c_str(), &before);
        files.open(3, FileMode::Replace, name);
        files.keepDates(3, *dates);
        files.writeLine(3, u"X");
        if (name == std::string("old.txt")) {
            files.cancel(3);
            struct stat after = {};
            ASSERT_EQ(::stat(dir.filePath(name).c_str(), &after), 0);
            EXPECT_TRUE(sameTime(after.st_mtim, before.st_mtim));
            EXPECT_EQ(dir.read(name), "old\n");
            continue;
        }
        files.close(3);
        struct stat info = {};
        ASSERT_EQ(::stat(dir.filePath(name).c_str(), &info), 0);
        EXPECT_TRUE(sameTime(info.st_atim, set[0]));
        EXPECT_TRUE(sameTime(info.st_mtim, set[1]));
        EXPECT_EQ(dir.read(name), "X\n");
    }
}

mode_t modeOf(const std::string &path)
{
    struct stat info = {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Whatever the umask, nobody but the owner can open a work file, or a new version before it is
// complete (someone who opened it early could read it later).
TEST(NumberedTextFiles, FilesBeingWrittenAreTheOwnersAlone)
{
    TempDir dir;
    NumberedTextFiles files(dir.path());
    const mode_t before = ::umask(0);
    files.open(2, FileMode::Output, "Convert.txt");
    files.open(3, FileMode::Replace, "Varomel.txt");
    files.writeLine(3, u"X");
    ::umask(before);
    EXPECT_EQ(modeOf(dir.filePath("Convert.txt")), 0600u);
    // The new version lies in a folder that only the owner may enter; where it has a name
    // there, nobody else could open it either.
    const Names entries = dir.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].starts_with(".Varomel.txt."));
    EXPECT_EQ(modeOf(dir.filePath(entries[0])), 0700u);
    for (const std::string &inside : testing::entriesOf(dir.filePath(entries[0])))
        EXPECT_EQ(modeOf(dir.filePath(entries[0] + '/' + inside)), 0600u);
    files.close(3);
    EXPECT_EQ(modeOf(dir.filePath("Varomel.txt")), 0666u) << "the umask's, at the end";
}

TEST(NumberedTextFiles, RefusesWhatIsNotARegularFile)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.filePath("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.filePath("folder").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(dir.filePath("fifo").c_str(), dir.filePath("link-to-fifo").c_str()), 0);
    NumberedTextFiles files(dir.path());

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
        EXPECT_EQ(failureOf([&] { files.open(1, c.mode, c.name); }), c.message);
        EXPECT_THROW(files.close(1), RuntimeError) << "nothing stays open after a refusal";
    }
    struct stat link = {};
    ASSERT_EQ(::lstat(dir.filePath("link-to-fifo").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
}

TEST(NumberedTextFiles, TellsOneNameFromAnotherOfTheSameFile)
{
    TempDir dir;
    dir.write("a.txt", "1");
    dir.write("b.txt", "1");
    ASSERT_EQ(::link(dir.filePath("a.txt").c_str(), dir.filePath("hard.txt").c_str()), 0);
    ASSERT_EQ(::symlink(dir.filePath("a.txt").c_str(), dir.filePath("soft.txt").c_str()), 0);
    NumberedTextFiles files(dir.path());
    const std::string soft = dir.filePath("soft.txt");
    EXPECT_EQ(files.names().identify("a.txt", "hard.txt"), FileIdentity::OtherName);
    EXPECT_EQ(files.names().identify(soft, "a.txt"), FileIdentity::OtherName);
    EXPECT_EQ(files.names().identify("a.txt", soft), FileIdentity::OtherName);
    EXPECT_EQ(files.names().identify("a.txt", "a.txt"), FileIdentity::SameName);
    EXPECT_EQ(files.names().identify(dir.filePath("a.txt"), "./a.txt"), FileIdentity::SameName);
    EXPECT_EQ(files.names().identify("a.txt", "b.txt"), FileIdentity::Different);
    EXPECT_EQ(files.names().identify("a.txt", "missing.txt"), FileIdentity::Different);
}

TEST(NumberedTextFiles, NumbersAreFreeOnlyAfterClosing)
{
    TempDir dir;
    dir.write("in.txt", "1\n");
    NumberedTextFiles files(dir.path());
    files.open(1, FileMode::Input, "in.txt");
    EXPECT_EQ(failureOf([&] { files.open(1, FileMode::Input, "in.txt"); }),
              "file number 1: a file is already open with that number");
    files.close(1);
    EXPECT_EQ(failureOf([&] { files.readItem(1, 10); }),
              "file number 1: no file is open with that number");
    EXPECT_EQ(failureOf([&] { files.remove("missing.txt"); }),
              "cannot delete \"missing.txt\": No such file or directory");
}

// What the files learn once they keep only where it cannot change under them: the current
// folder's path follows a change of folder (the window changes it when a file is picked) unless
// it is kept, a descriptor other than the standard streams is looked at anew (its number may
// come to stand for another file), and the umask is the one in force when the first new version
// is begun, not when the files were made.
TEST(NumberedTextFiles, WhatTheyKeepIsWhatCannotChangeUnderThem)
{
    TempDir first;
    TempDir second;
    first.write("a.txt", "1\n");
    second.write("b.txt", "1\n");
    const auto real = [](const TempDir &dir) {
        char *path = ::realpath(dir.path().c_str(), nullptr);
        std::string full = path ? path : "";
        ::free(path);
        return full;
    };
    const int back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(back, 0);
    for (const CurrentFolder folder : {CurrentFolder::AskedEachTime, CurrentFolder::Kept}) {
        NumberedTextFiles files({}, ReadPieceSize, EndingSignals::atStartup(), folder);
        ASSERT_EQ(::chdir(first.path().c_str()), 0);
        EXPECT_EQ(files.names().resolveOutput("x.txt").name.resolved, real(first) + "/x.txt");
        ASSERT_EQ(::chdir(second.path().c_str()), 0);
        EXPECT_EQ(files.names().resolveOutput("x.txt").name.resolved,
                  (folder == CurrentFolder::Kept ? real(first) : real(second)) + "/x.txt");
    }
    ASSERT_EQ(::fchdir(back), 0);
    ::close(back);

    NumberedTextFiles files;
    const int fd = ::open(first.filePath("a.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(files.names().descriptorIs(fd, first.filePath("a.txt")));
    const int other = ::open(second.filePath("b.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::dup3(other, fd, O_CLOEXEC), fd);
    ::close(other);
    EXPECT_FALSE(files.names().descriptorIs(fd, first.filePath("a.txt")));
    EXPECT_TRUE(files.names().descriptorIs(fd, second.filePath("b.txt")));
    ::close(fd);

    NumberedTextFiles later(first.path());
    const mode_t before = ::umask(077);
    later.open(3, FileMode::Replace, "Varomel.txt");
    later.writeLine(3, u"X");
    later.close(3);
    ::umask(before);
    EXPECT_EQ(modeOf(first.filePath("Varomel.txt")), 0600u);
}

// A full disk fails the write where it shows: while the codes are written, or only when the
// file is closed and what sat in the buffer is written out. Either way the old file stays and
// nothing is left beside it.
TEST(FullFileSystem, AFailedWriteIsReportedAndTheOldFileStays)
{
    const struct
    {
        const char *name;
        size_t filler; // bytes of the disk taken before the run
        int lines;
    } rows[] = {
        {"while the codes are written", 0, 100000},
        {"only at the close", size_t {60} * 1024, 2000},
    };
    for (const auto &row : rows) {
        TempDir dir;
        testing::SmallFileSystem disk(dir.path(), 64);
        if (!disk.mounted())
            GTEST_SKIP() << disk.whyNot();
        if (row.filler > 0)
            dir.write("filler", std::string(row.filler, 'f'));
        dir.write("Varomel.txt", "old\n");
        NumberedTextFiles files(dir.path());
        const std::string message = failureOf([&] {
            files.open(3, FileMode::Replace, "Varomel.txt");
            for (int i = 0; i < row.lines; ++i)
                files.writeLine(3, u"010");
            files.close(3);
        });
        EXPECT_EQ(message, "cannot write \"Varomel.txt\": No space left on device") << row.name;
        files.cancel(3);
        EXPECT_EQ(dir.read("Varomel.txt"), "old\n") << row.name;
        EXPECT_EQ(dir.entries(),
                  row.filler > 0 ? Names({"Varomel.txt", "filler"}) : Names({"Varomel.txt"}))
            << row.name;
    }
}

} // namespace
} // namespace varomel::runtime

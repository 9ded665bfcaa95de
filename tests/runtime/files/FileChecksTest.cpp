// Whether a name still stands for a file held open, whose a file is, and the checked opening of
// a regular file.
#include "runtime/files/FileChecks.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varomel::runtime {
namespace {

using testing::TempDir;

TEST(FileChecks, ANameStandsForAFileOnlyUntilAnotherTakesIt)
{
    TempDir dir;
    dir.write("a.txt", "1\n");
    dir.write("b.txt", "2\n");
    const int fd = ::open(dir.filePath("a.txt").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_TRUE(nameStandsFor(folder, "a.txt", fd));
    EXPECT_FALSE(nameStandsFor(folder, "b.txt", fd));
    // A link to the file is another thing under the name.
    ASSERT_EQ(::symlink("a.txt", dir.filePath("link").c_str()), 0);
    EXPECT_FALSE(nameStandsFor(folder, "link", fd));
    ASSERT_EQ(::rename(dir.filePath("b.txt").c_str(), dir.filePath("a.txt").c_str()), 0);
    EXPECT_FALSE(nameStandsFor(folder, "a.txt", fd));
    EXPECT_FALSE(nameStandsFor(folder, "missing", fd));
    EXPECT_TRUE(isOwnRegularFile(folder, "a.txt"));
    EXPECT_FALSE(isOwnRegularFile(folder, "link")) << "a link is not the file";
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(dir.filePath("a.txt").c_str(), 65534, 65534), 0);
        EXPECT_FALSE(isOwnRegularFile(folder, "a.txt")) << "another user's";
    }
    ::close(folder);
    ::close(fd);
}

// Only a regular file is opened; what is not one is refused at once, a FIFO without a writer
// too, with the reason in words.
TEST(FileChecks, OnlyARegularFileIsOpened)
{
    TempDir dir;
    dir.write("in.txt", "1\n");
    ASSERT_EQ(::mkfifo(dir.filePath("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.filePath("folder").c_str(), 0700), 0);
    const struct
    {
        const char *name;
        const char *reason;
    } rows[] = {
        {"fifo", "it is not a regular file"},
        {"folder", "it is a directory"},
        {"missing", "No such file or directory"},
        {"/dev/null", "it is not a regular file"},
    };
    for (const auto &row : rows) {
        const std::string path = row.name[0] == '/' ? row.name : dir.filePath(row.name);
        try {
            ::close(openRegular(FileFailure::Step::Open, path, O_RDONLY));
            ADD_FAILURE() << row.name << " was opened";
        } catch (const FileFailure &failure) {
            EXPECT_EQ(failure.reason(), row.reason) << row.name;
            EXPECT_EQ(failure.step(), FileFailure::Step::Open);
        }
    }
    const int fd = openRegular(FileFailure::Step::Open, dir.filePath("in.txt"), O_RDONLY);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "reads of the file block";
    ::close(fd);
}

} // namespace
} // namespace varomel::runtime

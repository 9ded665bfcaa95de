// The files the program makes for itself: each its own, read back only as itself.
#include "runtime/files/MadeFiles.h"
#include "runtime/files/FileFailure.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varomel::runtime {
namespace {

using testing::TempDir;

// A file the program made is read back only as that file: one that has taken its name, a link
// among them, is not read, and is not removed either.
TEST(MadeFiles, AMadeFileIsReadBackOnlyWhileItsNameStandsForIt)
{
    TempDir dir;
    dir.write("private.txt", "2\n");
    MadeFiles made;
    const std::string work = dir.filePath("Convert.txt");
    const std::string taken = dir.filePath("taken");
    // A link to another file, another file, and a link to the work file itself (through a second
    // name of it): each is another thing under the name.
    for (const int kind : {0, 1, 2}) {
        const int fd = made.make(work);
        ASSERT_EQ(::write(fd, "0\n", 2), 2);
        ::close(fd);
        if (kind == 0) {
            ASSERT_EQ(::symlink("private.txt", taken.c_str()), 0);
        } else if (kind == 1) {
            dir.write("taken", "1\n");
        } else {
            ASSERT_EQ(::link(work.c_str(), dir.filePath("second").c_str()), 0);
            ASSERT_EQ(::symlink("second", taken.c_str()), 0);
        }
        ASSERT_EQ(::rename(taken.c_str(), work.c_str()), 0);
        try {
            ::close(made.reopen(work));
            ADD_FAILURE() << "read back another file";
        } catch (const FileFailure &failure) {
            EXPECT_EQ(failure.reason(), "it was replaced during the conversion");
        }
        made.remove(work);
        EXPECT_TRUE(dir.exists("Convert.txt")) << "not ours to remove";
        ASSERT_EQ(::unlink(work.c_str()), 0);
        ::unlink(dir.filePath("second").c_str());
    }
    EXPECT_EQ(dir.read("private.txt"), "2\n");
}

// A made file is new: what stood under the name, a link too, is removed first, and the file is
// its owner's alone whatever the umask.
TEST(MadeFiles, AMadeFileIsNewAndTheOwnersAlone)
{
    TempDir dir;
    dir.write("target.txt", "keep\n");
    const std::string work = dir.filePath("Convert.txt");
    ASSERT_EQ(::symlink("target.txt", work.c_str()), 0);
    MadeFiles made;
    const mode_t before = ::umask(0);
    const int fd = made.make(work);
    ::umask(before);
    ASSERT_EQ(::write(fd, "1\n", 2), 2);
    ::close(fd);
    struct stat info = {};
    ASSERT_EQ(::lstat(work.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(dir.read("target.txt"), "keep\n");
    const int again = made.reopen(work);
    char bytes[4] = {};
    EXPECT_EQ(::read(again, bytes, sizeof bytes), 2) << "read from its start";
    ::close(again);
    made.remove(work);
    EXPECT_FALSE(dir.exists("Convert.txt"));
}

} // namespace
} // namespace varomel::runtime

// The folders of a path made below a base folder, one part at a time from the base's open
// folder: what is there is walked into only where it is a folder and no symbolic link, and what
// stops the walk is named by its path below the base.
#include "runtime/files/FileNames.h"
#include "runtime/files/RunFacts.h"
#include "tests/support/TempDir.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varomel::runtime {
namespace {

using testing::TempDir;

std::optional<FolderIdentity> identityOf(const std::string &path)
{
    struct stat status = {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    return FolderIdentity {status.st_dev, status.st_ino};
}

// The base folder "out" in dir, with a folder, a file, a link to a folder outside it and one to
// nothing, and the folder "outside" that the link leads to; the base named relative to dir.
class MadeFolders : public ::testing::Test
{
protected:
    TempDir dir;
    RunFacts facts;
    NamesOnDisk names {dir.path(), facts};

    void SetUp() override
    {
        for (const char *folder : {"out", "out/there", "outside"})
            ASSERT_EQ(::mkdir(dir.filePath(folder).c_str(), 0755), 0);
        dir.write("out/file", "1\n");
        ASSERT_EQ(::symlink("../outside", dir.filePath("out/link").c_str()), 0);
        ASSERT_EQ(::symlink("nowhere", dir.filePath("out/dangling").c_str()), 0);
    }
};

TEST_F(MadeFolders, AreMadeWhereMissingAndWalkedWhereThere)
{
    const struct
    {
        std::string below;
        std::vector<std::string> made;
    } rows[] = {
        {"a", {"out/a"}},
        {"a/b/c", {"out/a/b", "out/a/b/c"}},
        {"there", {}},
        {"there/d", {"out/there/d"}},
    };
    for (const auto &[below, made] : rows) {
        const FoldersMade walked = names.makeFolders("out", below);
        for (const std::string &folder : made)
            EXPECT_TRUE(identityOf(dir.filePath(folder))) << folder << " was not made";
        EXPECT_EQ(walked.identity, identityOf(dir.filePath("out/" + below))) << below;
        EXPECT_EQ(walked.stoppedAt, "") << below;
        EXPECT_FALSE(walked.link) << below;
        EXPECT_EQ(walked.error, 0) << below;
    }
    // A base that is itself a link is followed, as the user named it; and an absolute one.
    ASSERT_EQ(::symlink("out", dir.filePath("base").c_str()), 0);
    EXPECT_EQ(names.makeFolders("base", "there").identity, identityOf(dir.filePath("out/there")));
    const FoldersMade absolute = names.makeFolders(dir.filePath("out"), "e");
    EXPECT_EQ(absolute.identity, identityOf(dir.filePath("out/e")));
}

// What stops the walk is told by its path below the base, and nothing is made through it or
// beside what it leads to; the folders made before it stay, as mkdir -p leaves them.
TEST_F(MadeFolders, StopAtALinkAFileOrAFailureAndKeepWhatWasMade)
{
    const std::string tooLong(300, 'n');
    const struct
    {
        std::string base;
        std::string below;
        std::string stoppedAt;
        bool link;
        int error;
    } rows[] = {
        {"out", "link", "link", true, 0},
        {"out", "link/a", "link", true, 0},
        {"out", "dangling/a", "dangling", true, 0},
        {"out", "file/a", "file", false, 0},
        {"out", "made/" + tooLong + "/a", "made/" + tooLong, false, ENAMETOOLONG},
        {"missing", "a", "", false, ENOENT},
        {"out/file", "a", "", false, ENOTDIR},
    };
    for (const auto &[base, below, stoppedAt, link, error] : rows) {
        const FoldersMade walked = names.makeFolders(base, below);
        EXPECT_EQ(walked.identity, std::nullopt) << below;
        EXPECT_EQ(walked.stoppedAt, stoppedAt) << below;
        EXPECT_EQ(walked.link, link) << below;
        EXPECT_EQ(walked.error, error) << below;
    }
    EXPECT_TRUE(testing::entriesOf(dir.filePath("outside")).empty()) << "made through a link";
    EXPECT_FALSE(dir.exists("nowhere"));
    EXPECT_TRUE(identityOf(dir.filePath("out/made"))) << "a folder made before the stop is gone";
    EXPECT_FALSE(dir.exists("missing"));
}

} // namespace
} // namespace varomel::runtime

// With --parents: a FILE's path below the target folder, one for every spelling of it, and the
// folders on its way made, or refused where they would lead the output out of the folder.
#include "conversion/ParentFolders.h"
#include "tests/support/FailureOf.h"
#include "tests/support/MemoryTextFiles.h"
#include "tests/support/TestRandom.h"
#include "tests/support/TestTexts.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace varomel::conversion {
namespace {

using testing::MemoryTextFiles;

// On generated paths: every spelling of one, with a leading "/" or "./", doubled slashes and "."
// parts anywhere and a slash at the end, gives its parts joined by single slashes; with a ".."
// part anywhere, it gives nothing. Names that only look like those parts ("...", ".x") stay.
TEST(PathBelowTarget, IsOneForEverySpellingAndNoneWithAParentPart)
{
    const char *const names[] = {"a", "b.txt", "...", ".x", "x.", "..y", "c d"};
    const char *const separators[] = {"/", "//", "/./", "/././/", "/.//"};
    const char *const starts[] = {"", "/", "./", "//", "/./", "././"};
    const char *const ends[] = {"", "/", "/.", "//"};
    testing::TestRandom random(20261231);
    const auto pick
        = [&random](const auto &choices) { return choices[random.bounded(std::size(choices))]; };
    for (int k = 0; k < 500; ++k) {
        std::vector<std::string> parts(1 + random.bounded(5));
        for (std::string &part : parts)
            part = pick(names);
        const std::string path = testing::join(parts, "/");
        std::string spelled = pick(starts);
        for (size_t p = 0; p < parts.size(); ++p)
            spelled += (p == 0 ? std::string() : std::string(pick(separators))) + parts[p];
        spelled += pick(ends);
        EXPECT_EQ(pathBelowTarget(spelled), path) << spelled;

        parts.insert(parts.begin() + std::ptrdiff_t(random.bounded(parts.size() + 1)), "..");
        std::string leaving = pick(starts);
        for (size_t p = 0; p < parts.size(); ++p)
            leaving += (p == 0 ? std::string() : std::string(pick(separators))) + parts[p];
        leaving += pick(ends);
        EXPECT_EQ(pathBelowTarget(leaving), std::nullopt) << leaving;
    }
    EXPECT_EQ(pathBelowTarget("/"), "");
    EXPECT_EQ(pathBelowTarget("./"), "");
}

// Names that find another folder at one path once the walk is done, as they would where a part
// of the way was swapped for a link between the walk and the look.
class SwappedAfterWalk final : public runtime::FileNaming
{
public:
    SwappedAfterWalk(MemoryTextFiles &files, std::string path)
        : m_files(files)
        , m_path(std::move(path))
    {
    }
    runtime::OutputPlace resolveOutput(const std::string &path) override
    {
        return m_files.resolveOutput(path);
    }
    runtime::FileIdentity identify(const std::string &first, const std::string &second) override
    {
        return m_files.identify(first, second);
    }
    runtime::FolderLook folderLook(const std::string &path) override
    {
        if (m_walked && path == m_path)
            return {runtime::FolderIdentity {0, 99}};
        return m_files.folderLook(path);
    }
    bool descriptorIs(int fd, const std::string &path) override
    {
        return m_files.descriptorIs(fd, path);
    }
    void checkOutput(const runtime::OutputPlace &output) override { m_files.checkOutput(output); }
    void checkWorkFile(const std::string &path) override { m_files.checkWorkFile(path); }
    bool isUpToDate(const std::string &input, const runtime::OutputPlace &output) override
    {
        return m_files.isUpToDate(input, output);
    }
    runtime::FoldersMade lookAtFolders(const std::string &base, const std::string &below) override
    {
        return m_files.lookAtFolders(base, below);
    }
    runtime::FoldersMade makeFolders(const std::string &base, const std::string &below) override
    {
        m_walked = true;
        return m_files.makeFolders(base, below);
    }

private:
    MemoryTextFiles &m_files;
    std::string m_path;
    bool m_walked = false;
};

// The folders of "a/b/x.txt" below the target folder: made where missing, with those made before
// a stop left in place; a link or a file on the way, a folder that cannot be made, a target
// folder gone and a folder swapped after the walk each refuse the output with their reason.
TEST(ParentFolders, AreMadeOrRefusedWithTheReason)
{
    const std::string outside = ": with --parents no output goes outside the target folder";
    const struct
    {
        std::string target;
        std::vector<std::string> links;
        std::string file;
        std::map<std::string, int> unreachable;
        bool swapped;
        std::string failure;
        std::vector<std::string> made;
    } rows[] = {
        {"out", {}, {}, {}, false, "(no failure)", {"mkdir out/a", "mkdir out/a/b"}},
        {"/", {}, {}, {}, false, "(no failure)", {"mkdir /a", "mkdir /a/b"}},
        {"out",
         {"out/a"},
         {},
         {},
         false,
         "cannot convert \"a/b/x.txt\": \"out/a\" is a symbolic link" + outside,
         {}},
        {"out",
         {"out/a/b"},
         {},
         {},
         false,
         "cannot convert \"a/b/x.txt\": \"out/a/b\" is a symbolic link" + outside,
         {"mkdir out/a"}},
        {"/",
         {"/a"},
         {},
         {},
         false,
         "cannot convert \"a/b/x.txt\": \"/a\" is a symbolic link" + outside,
         {}},
        {"out",
         {},
         "out/a",
         {},
         false,
         "cannot convert \"a/b/x.txt\": \"out/a\" is not a folder",
         {}},
        {"out",
         {},
         {},
         {{"out/a/b", EACCES}},
         false,
         "cannot make the folder \"out/a/b\": Permission denied",
         {"mkdir out/a"}},
        {"gone",
         {},
         {},
         {},
         false,
         "cannot reach the target folder \"gone\": No such file or directory",
         {}},
        {"out",
         {},
         {},
         {},
         true,
         "cannot convert \"a/b/x.txt\": the folder \"out/a/b\" was replaced during the "
         "conversion"
             + outside,
         {"mkdir out/a", "mkdir out/a/b"}},
    };
    for (const auto &[target, links, file, unreachable, swapped, failure, made] : rows) {
        MemoryTextFiles files;
        std::vector<std::string> log;
        files.log = &log;
        files.folders = {{".", 1}, {"out", 2}, {"/", 3}};
        files.links = {links.begin(), links.end()};
        files.unreachable = unreachable;
        if (!file.empty())
            files.disk[file] = "1\n";
        const std::string output = (target == "/" ? "" : target) + "/a/b/x.txt";
        SwappedAfterWalk names(files, swapped ? "out/a/b" : "");
        const ParentFolders folders {target, "a/b"};
        EXPECT_EQ(testing::failureOf([&names, &folders, &output] {
                      reachParentFolders(names, folders, "a/b/x.txt", output);
                  }),
                  failure)
            << output;
        EXPECT_EQ(log, made) << failure;
    }
}

} // namespace
} // namespace varomel::conversion

// A new version of a file: in place only when committed, gone on a cancel, never a stranger's
// file put in its place, and the sweep of what killed runs left.
#include "runtime/files/ReplacementFile.h"
#include "runtime/files/FileFailure.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace varomel::runtime {
namespace {

using testing::TempDir;
using Names = std::vector<std::string>;

void writeAll(const ReplacementFile &file, std::string_view bytes)
{
    ASSERT_EQ(::write(file.descriptor(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

const EndingSignals Ending = EndingSignals::atStartup();

TEST(ReplacementFile, TakesTheOldFilesPlaceOnlyWhenCommitted)
{
    TempDir dir;
    dir.write("Varomel.txt", "old\n");
    const std::string target = dir.filePath("Varomel.txt");
    {
        ReplacementFile file(target, Ending);
        writeAll(file, "X\n");
        EXPECT_EQ(dir.read("Varomel.txt"), "old\n");
        EXPECT_EQ(file.cancel(), "");
        EXPECT_EQ(dir.read("Varomel.txt"), "old\n");
        EXPECT_EQ(dir.entries(), Names({"Varomel.txt"})) << "no temporary is left";
    }
    {
        // Its end without a commit is a cancel.
        ReplacementFile file(target, Ending);
        writeAll(file, "X\n");
    }
    EXPECT_EQ(dir.entries(), Names({"Varomel.txt"}));
    EXPECT_EQ(dir.read("Varomel.txt"), "old\n");

    ReplacementFile file(target, Ending);
    writeAll(file, "X\n010\n");
    file.commit(std::nullopt);
    EXPECT_EQ(dir.read("Varomel.txt"), "X\n010\n");
    EXPECT_EQ(dir.entries(), Names({"Varomel.txt"})) << "the private folder goes with the old one";
}

// A co-user who may write the folder cannot put a file of theirs in place of the new version:
// it is made in a private folder of its own, and renamed from that folder's descriptor.
// Another folder, with a file of theirs as its new version, renamed over the private one
// while it is still empty, is not taken for it: the commit fails and the old file stays.
TEST(ReplacementFile, AReplacedTemporaryIsNotPutInPlace)
{
    TempDir dir;
    dir.write("Varomel.txt", "old\n");
    ReplacementFile file(dir.filePath("Varomel.txt"), Ending);
    writeAll(file, "X\n");
    std::string temporary;
    for (const std::string &name : dir.entries()) {
        if (name.starts_with(".Varomel.txt."))
            temporary = name;
    }
    ASSERT_FALSE(temporary.empty());
    ASSERT_EQ(::mkdir(dir.filePath("taken").c_str(), 0777), 0);
    dir.write("taken/new", "1\n");
    const bool swapped
        = ::rename(dir.filePath("taken").c_str(), dir.filePath(temporary).c_str()) == 0;
    try {
        file.commit(std::nullopt);
        // A private folder that already holds the new version cannot be renamed over.
        EXPECT_FALSE(swapped) << "a stranger's version was put in place";
        EXPECT_EQ(dir.read("Varomel.txt"), "X\n");
    } catch (const FileFailure &failure) {
        EXPECT_TRUE(swapped) << failure.reason();
        EXPECT_EQ(failure.step(), FileFailure::Step::Replace);
        EXPECT_EQ(dir.read("Varomel.txt"), "old\n");
        file.cancel();
    }
    struct stat result = {};
    ASSERT_EQ(::lstat(dir.filePath("Varomel.txt").c_str(), &result), 0);
    EXPECT_TRUE(S_ISREG(result.st_mode));
}

// Only the private folders that killed runs left for this very file go: not a live run's
// (locked), not another user's, not a link, not a name of a user's own that merely looks alike.
TEST(ReplacementFile, TheSweepRemovesOnlyWhatKilledRunsLeft)
{
    TempDir dir;
    const std::string marker = std::string(".Varomel.txt.") + TemporaryMarker;
    const std::string dead = marker + "0123456789ab";
    const std::string deadEmpty = marker + "zzzzzzzzzzzz";
    const std::string live = marker + "live00000000";
    for (const std::string &name :
         Names {".Varomel.txt.bak", ".Varomel.txt.old", ".Varomel.txt.orig", ".Varomel.txt.1",
                ".Varomel.txt.save", ".Varomel.txt.backup1", ".Varomel.txt.abc", "Varomel.txt",
                "other.txt", marker + "short", marker + "0123456789abc"})
        dir.write(name, "x\n");
    for (const std::string &folder : {dead, deadEmpty, live})
        ASSERT_EQ(::mkdir(dir.filePath(folder).c_str(), 0700), 0);
    dir.write(dead + "/" + newVersionName("0123456789ab", 0), "010\n");
    // A link with a folder's name leads elsewhere.
    ASSERT_EQ(::symlink(dir.path().c_str(), dir.filePath(marker + "link00000000").c_str()), 0);
    // A live run holds its folder's lock.
    const int liveFd = ::open(dir.filePath(live).c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(liveFd, LOCK_EX), 0);
    if (::geteuid() == 0) {
        // Another user's folder is that user's.
        const std::string theirs = marker + "theirs000000";
        ASSERT_EQ(::mkdir(dir.filePath(theirs).c_str(), 0700), 0);
        ASSERT_EQ(::chown(dir.filePath(theirs).c_str(), 65534, 65534), 0);
    }
    Names expected = dir.entries();
    std::erase(expected, dead);
    std::erase(expected, deadEmpty);

    ReplacementFile::sweep(dir.filePath("Varomel.txt"));
    EXPECT_EQ(dir.entries(), expected);

    // Beginning a new version sweeps the same.
    for (const std::string &folder : {dead, deadEmpty})
        ASSERT_EQ(::mkdir(dir.filePath(folder).c_str(), 0700), 0);
    ReplacementFile(dir.filePath("Varomel.txt"), Ending).cancel();
    EXPECT_EQ(dir.entries(), expected);
    EXPECT_EQ(dir.read("Varomel.txt"), "x\n");
    ::close(liveFd);
}

// A folder's name, owner and missing lock do not make it a killed run's: a co-user who may write
// the folder can rename the user's own folder to such a name. Only a folder of mode 0700 that
// holds nothing but new versions named with the letters of its own name goes: a folder renamed
// to the name of another no longer matches what it holds. Any other is left with all in it.
TEST(ReplacementFile, TheSweepLeavesAFolderThatARunDidNotMake)
{
    TempDir dir;
    const std::string marker = std::string(".Varomel.txt.") + TemporaryMarker;
    // "{}" in a name stands for the letters of the folder's own name, "{other}" for another's.
    const struct
    {
        const char *random;
        mode_t mode;
        Names files;
        bool subfolder;
        bool swept;
    } rows[] = {
        {"aaaaaaaaaaa1", 0755, {"notes.txt"}, false, false},
        {"aaaaaaaaaaa2", 0755, {}, false, false},
        {"aaaaaaaaaaa3", 0700, {"new-{}", "notes.txt"}, false, false},
        {"aaaaaaaaaaa4", 0700, {"notes.txt"}, false, false},
        {"aaaaaaaaaaa5", 0700, {}, true, false},
        {"aaaaaaaaaaa6", 0700, {"new-{}"}, false, true},
        {"aaaaaaaaaaa7", 0700, {}, false, true},
        {"aaaaaaaaaaa8", 0755, {"new-{}"}, false, false},
        // The names that new versions had before they carried their folder's letters, and
        // those of another folder's: a folder of the user's may hold such files.
        {"aaaaaaaaaaa9", 0700, {"new"}, false, false},
        {"aaaaaaaaaab1", 0700, {"new-{other}"}, false, false},
        {"aaaaaaaaaab2", 0700, {"new-{}", "new-{other}"}, false, false},
        {"aaaaaaaaaab3", 0700, {"new-{}x"}, false, false},
        {"aaaaaaaaaab4", 0700, {"new{}"}, false, false},
        // A group's folder, with the numbered names of its new versions.
        {"bbbbbbbbbbb1", 0700, {"new-{}", "new-{}.1", "new-{}.17"}, false, true},
        {"bbbbbbbbbbb2", 0700, {"new-{}.2"}, false, true},
        {"bbbbbbbbbbb3", 0700, {"new-{}.1", "new-{}.x"}, false, false},
        {"bbbbbbbbbbb4", 0700, {"new-{}."}, false, false},
        {"bbbbbbbbbbb5", 0700, {"new-{}1"}, false, false},
        {"bbbbbbbbbbb6", 0755, {"new-{}.1"}, false, false},
        {"bbbbbbbbbbb7", 0700, {"new", "new.1"}, false, false},
        {"bbbbbbbbbbb8", 0700, {"new-{other}.1"}, false, false},
    };
    // A target's own folders, and those of groups.
    const auto nameOf = [&](const char *random) {
        return (random[0] == 'a' ? marker : std::string(".") + TemporaryMarker) + random;
    };
    const auto named = [](std::string file, const std::string &letters) {
        for (const auto &[mark, value] :
             {std::pair<std::string, std::string> {"{other}", "cccccccccccc"}, {"{}", letters}}) {
            if (const size_t at = file.find(mark); at != std::string::npos)
                file.replace(at, mark.size(), value);
        }
        return file;
    };
    for (const auto &row : rows) {
        const std::string folder = dir.filePath(nameOf(row.random));
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        for (const std::string &file : row.files)
            testing::writeFile(folder + "/" += named(file, row.random), "mine\n");
        if (row.subfolder) {
            ASSERT_EQ(::mkdir((folder + "/" += named("new-{}", row.random)).c_str(), 0700), 0);
        }
        ASSERT_EQ(::chmod(folder.c_str(), row.mode), 0);
    }
    ReplacementFile::sweep(dir.filePath("Varomel.txt"));
    for (const auto &row : rows) {
        const std::string name = nameOf(row.random);
        EXPECT_EQ(dir.exists(name), !row.swept) << name;
        if (!row.swept) {
            EXPECT_EQ(testing::entriesOf(dir.filePath(name)).size(),
                      row.files.size() + (row.subfolder ? 1 : 0))
                << name << ": something in it was removed";
        }
    }
}

// How much of the folder each sweep takes: a target's own leftovers, a group's too, or those of
// every name in the folder; never what only looks like a private folder's name.
TEST(ReplacementFile, EachSweepTakesWhatItIsForAndNothingElse)
{
    const std::string marker = TemporaryMarker;
    const std::string own = ".Varomel.txt." + marker + "aaaaaaaaaaaa";
    const std::string group = "." + marker + "bbbbbbbbbbbb";
    const std::string other = ".b.txt." + marker + "cccccccccccc";
    const std::string dotted = ".b.c.txt." + marker + "dddddddddddd";
    const Names lookAlikes = {".." + marker + "eeeeeeeeeeee", "x." + marker + "ffffffffffff",
                              ".b.txt" + marker + "gggggggggggg", ".b.txt." + marker + "hhh",
                              ".b.txt." + marker + "IIIIIIIIIIII"};
    using Sweep = ReplacementFile::Sweep;
    const struct
    {
        Sweep what;
        Names swept;
    } rows[] = {
        {Sweep::Target, {own}},
        {Sweep::TargetAndGroups, {own, group}},
        {Sweep::Folder, {own, group, other, dotted}},
    };
    for (const auto &[what, swept] : rows) {
        TempDir dir;
        for (const std::string &folder : Names {own, group, other, dotted})
            ASSERT_EQ(::mkdir(dir.filePath(folder).c_str(), 0700), 0);
        for (const std::string &folder : lookAlikes)
            ASSERT_EQ(::mkdir(dir.filePath(folder).c_str(), 0700), 0);
        Names expected = dir.entries();
        for (const std::string &folder : swept)
            std::erase(expected, folder);
        ReplacementFile::sweep(dir.filePath("Varomel.txt"), what);
        EXPECT_EQ(dir.entries(), expected) << int(what);
    }
}

// A name of up to the system's 255 bytes is replaced as any other, and what a killed run left
// for it is swept.
TEST(ReplacementFile, ANameNearTheLimitIsReplacedAndSwept)
{
    TempDir dir;
    const std::string name(255, 'n');
    dir.write(name, "old\n");
    ReplacementFile file(dir.filePath(name), Ending);
    writeAll(file, "X\n");
    Names entries = dir.entries();
    ASSERT_EQ(entries.size(), 2u);
    const std::string left = entries[0] == name ? entries[1] : entries[0];
    EXPECT_LE(left.size(), 255u);
    file.commit(std::nullopt);
    EXPECT_EQ(dir.read(name), "X\n");
    // As a killed run would leave it.
    ASSERT_EQ(::mkdir(dir.filePath(left).c_str(), 0700), 0);
    ReplacementFile::sweep(dir.filePath(name));
    EXPECT_EQ(dir.entries(), Names({name}));
}

// A commit with an ending signal pending puts nothing in place: the run is to end, and the old
// file stays.
TEST(ReplacementFile, ACommitWithAnEndingSignalPendingLeavesTheOldFile)
{
    TempDir dir;
    dir.write("Varomel.txt", "old\n");
    const int signal = SIGUSR2;
    struct sigaction before = {};
    struct sigaction ignore = {};
    ignore.sa_handler = [](int) {};
    ASSERT_EQ(::sigaction(signal, &ignore, &before), 0);
    const EndingSignals ending = EndingSignals::atStartup();
    {
        ReplacementFile file(dir.filePath("Varomel.txt"), ending);
        writeAll(file, "X\n");
        ::raise(signal);
        try {
            file.commit(std::nullopt);
            ADD_FAILURE() << "committed with a signal pending";
        } catch (const FileFailure &failure) {
            EXPECT_EQ(failure.reason(), "the conversion was interrupted");
        }
    }
    ::sigaction(signal, &before, nullptr);
    EXPECT_EQ(dir.read("Varomel.txt"), "old\n");
    EXPECT_EQ(dir.entries(), Names({"Varomel.txt"}));
}

} // namespace
} // namespace varomel::runtime

// A group of replacements on the real file system: its new versions made in one private folder,
// nothing in place before the commit, one result per ticket, and what a failure of each step
// leaves.
#include "runtime/files/NumberedTextFiles.h"
#include "runtime/files/PrivateFolder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

// Where positive, how many allocations of this thread come before one that fails (the last
// counted): memory that runs short at an exact moment. Nothing fails while it is 0.
thread_local long allocationsBeforeFailure = 0;

} // namespace

// The whole family of the replaceable allocation functions but the aligned ones, so that every
// allocation of the program and its release meet (the sanitizers check that they do).
void *operator new(std::size_t size)
{
    if (allocationsBeforeFailure > 0 && --allocationsBeforeFailure == 0)
        throw std::bad_alloc();
    if (void *memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void *operator new[](std::size_t size)
{
    return operator new(size);
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return operator new(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return operator new(size, std::nothrow);
}

void operator delete(void *memory) noexcept
{
    std::free(memory);
}

void operator delete[](void *memory) noexcept
{
    std::free(memory);
}

void operator delete(void *memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete[](void *memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete(void *memory, const std::nothrow_t &) noexcept
{
    std::free(memory);
}

void operator delete[](void *memory, const std::nothrow_t &) noexcept
{
    std::free(memory);
}

namespace varomel::runtime {
namespace {

using testing::TempDir;
using Names = std::vector<std::string>;

const Names Targets = {"a.txt", "b.txt", "c.txt"};

// The group's private folder, in the folder given.
std::string privateFolderIn(TempDir &dir)
{
    for (const std::string &entry : dir.entries()) {
        if (entry.starts_with(std::string(".") + TemporaryMarker))
            return entry;
    }
    return {};
}

// A folder holding the old version of each target, its turn taken and a group begun there.
struct GroupOfTargets
{
    GroupOfTargets()
    {
        for (const std::string &target : Targets)
            dir.write(target, "old\n");
    }

    TempDir dir;
    NumberedTextFiles files {dir.path()};
    std::unique_ptr<FolderTurn> turn = files.takeFolder(".", {{}, "a.txt", true}, nullptr);
    std::unique_ptr<ReplacementGroup> group = turn->beginGroup({});
};

// Which step fails → each ticket's result, each target's content after the commit, and whether
// the group's folder stays.
TEST(StagedReplacements, GivesOneResultPerTicketAndLeavesEachOldOrNew)
{
    struct Case
    {
        const char *name;
        // What happens to the group before its commit; the ticket cancelled, if any.
        std::function<void(TempDir &, const std::string &privateFolder)> before;
        int cancelled;
        // Each ticket's failure, as a part of its message; empty where it is in place.
        Names failures;
        Names contents;
        bool folderStays;
    };
    const Case cases[] = {
        {"every_one_placed", nullptr, -1, {"", "", ""}, {"new\n", "new\n", "new\n"}, false},
        {"one_cancelled",
         nullptr,
         1,
         {"", "it was not complete", ""},
         {"new\n", "old\n", "new\n"},
         false},
        {"a_target_turned_into_a_folder",
         [](TempDir &dir, const std::string &) {
             ASSERT_EQ(::unlink(dir.filePath("b.txt").c_str()), 0);
             ASSERT_EQ(::mkdir(dir.filePath("b.txt").c_str(), 0755), 0);
         },
         -1,
         {"", "turned into a directory", ""},
         {"new\n", "b.txt/", "new\n"},
         false},
        {"its_folder_cannot_be_removed",
         [](TempDir &dir, const std::string &privateFolder) {
             dir.write(privateFolder + "/stray", "");
         },
         -1,
         {"", "", "Directory not empty; the new \"c.txt\" is in place"},
         {"new\n", "new\n", "new\n"},
         true},
    };
    for (const Case &test : cases) {
        GroupOfTargets staged;
        TempDir &dir = staged.dir;
        NumberedTextFiles &files = staged.files;
        ReplacementGroup *const group = staged.group.get();
        for (size_t k = 0; k < Targets.size(); ++k) {
            const ReplacementGroup::Ticket ticket
                = files.openStaged(3, files.names().resolveOutput(Targets[k]), *group);
            EXPECT_EQ(ticket, k) << test.name;
            files.writeLine(3, u"new");
            if (static_cast<int>(k) == test.cancelled)
                files.cancel(3);
            else
                files.close(3);
        }
        EXPECT_EQ(dir.read("a.txt"), "old\n") << test.name << ": nothing in place before";
        const std::string privateFolder = privateFolderIn(dir);
        ASSERT_FALSE(privateFolder.empty()) << test.name;
        if (test.before)
            test.before(dir, privateFolder);
        const ReplacementGroup::Results results = group->commit();
        ASSERT_EQ(results.size(), Targets.size()) << test.name;
        for (size_t k = 0; k < Targets.size(); ++k) {
            if (test.failures[k].empty()) {
                EXPECT_FALSE(results[k]) << test.name << ' ' << k << ": " << results[k]->message();
            } else {
                ASSERT_TRUE(results[k]) << test.name << ' ' << k;
                EXPECT_NE(results[k]->message().find(test.failures[k]), std::string::npos)
                    << test.name << ' ' << k << ": " << results[k]->message();
            }
            const bool folder = test.contents[k].ends_with('/');
            EXPECT_EQ(folder ? Targets[k] + '/' : dir.read(Targets[k]), test.contents[k])
                << test.name << ' ' << k;
        }
        EXPECT_EQ(!privateFolderIn(dir).empty(), test.folderStays) << test.name;
    }
}

// Memory that runs short at any allocation of the commit: it throws with every old version in
// place, or gives each ticket's result, each in place or failed with its old version kept; an
// output is never in place and untold.
TEST(StagedReplacements, ACommitShortOfMemoryLeavesNoOutputInPlaceUntold)
{
    bool completed = false;
    for (long failing = 1; !completed; ++failing) {
        const std::string what = "allocation " + std::to_string(failing) + " failing";
        GroupOfTargets staged;
        TempDir &dir = staged.dir;
        NumberedTextFiles &files = staged.files;
        ReplacementGroup *const group = staged.group.get();
        for (const std::string &target : Targets) {
            files.openStaged(3, files.names().resolveOutput(target), *group);
            files.writeLine(3, u"new");
            files.close(3);
        }
        ReplacementGroup::Results results;
        allocationsBeforeFailure = failing;
        try {
            results = group->commit();
        } catch (const std::bad_alloc &) {
        }
        completed = allocationsBeforeFailure > 0;
        allocationsBeforeFailure = 0;
        for (size_t k = 0; k < Targets.size(); ++k) {
            const bool told = k < results.size();
            const bool placed = told && !results[k];
            EXPECT_EQ(dir.read(Targets[k]), placed ? "new\n" : "old\n")
                << what << ": " << Targets[k] << (told ? " told" : " untold");
        }
        ASSERT_LT(failing, 100000) << "the commit never completed";
    }
}

// A group that ends without its commit leaves every old version, and nothing of its own.
TEST(StagedReplacements, EndedWithoutItsCommitLeavesEveryOldVersion)
{
    TempDir dir;
    dir.write("a.txt", "old\n");
    NumberedTextFiles files(dir.path());
    {
        const std::unique_ptr<FolderTurn> turn
            = files.takeFolder(".", {{}, "a.txt", true}, nullptr);
        std::unique_ptr<ReplacementGroup> group = turn->beginGroup({});
        for (const char *name : {"a.txt", "b.txt"}) {
            files.openStaged(3, files.names().resolveOutput(name), *group);
            files.writeLine(3, u"new");
            files.close(3);
        }
    }
    EXPECT_EQ(dir.entries(), Names({"a.txt"}));
    EXPECT_EQ(dir.read("a.txt"), "old\n");
}

// The group is full at its bounds: the outputs, the codes, or its time on the clock it is given.
TEST(StagedReplacements, IsFullAtEachOfItsBounds)
{
    TempDir dir;
    NumberedTextFiles files(dir.path());
    auto now = std::chrono::steady_clock::time_point {};
    struct Case
    {
        const char *name;
        int outputs;
        std::ptrdiff_t codes;
        std::chrono::milliseconds elapsed;
        bool full;
    };
    const Case cases[] = {
        {"empty", 0, 0, std::chrono::milliseconds(0), false},
        {"one_under_the_outputs", 1, 0, std::chrono::milliseconds(0), false},
        {"at_the_outputs", 2, 0, std::chrono::milliseconds(0), true},
        {"one_code_under", 1, 9, std::chrono::milliseconds(0), false},
        {"at_the_codes", 1, 10, std::chrono::milliseconds(0), true},
        {"a_moment_before_its_time", 1, 0, std::chrono::milliseconds(99), false},
        {"at_its_time", 1, 0, std::chrono::milliseconds(100), true},
    };
    for (const Case &test : cases) {
        const std::unique_ptr<FolderTurn> turn = files.takeFolder(".", {}, nullptr);
        now = {};
        std::unique_ptr<ReplacementGroup> group
            = turn->beginGroup({2, 10, std::chrono::milliseconds(100), [&now] { return now; }});
        for (int k = 0; k < test.outputs; ++k) {
            files.openStaged(3, files.names().resolveOutput("out" + std::to_string(k)), *group);
            files.close(3);
        }
        group->countCodes(test.codes);
        now += test.elapsed;
        EXPECT_EQ(group->full(), test.full) << test.name;
    }
}

} // namespace
} // namespace varomel::runtime

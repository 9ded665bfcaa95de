// A folder's turn on the real file system: the lock held from the taking to the end, the sweep
// made once when it is taken, and the waiter's turns while another holder has the folder.
#include "runtime/files/LockedFolderTurn.h"
#include "runtime/files/NumberedTextFiles.h"
#include "runtime/files/PrivateFolder.h"
#include "tests/support/FailureOf.h"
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

using testing::failureOf;
using testing::TempDir;
using Names = std::vector<std::string>;

// Whether another process could take the folder's lock now.
bool folderFree(const std::string &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// What a killed run left: its work file, and a private folder of the result's with a new version.
void leaveKilledRun(TempDir &dir, const std::string &privateName)
{
    dir.write("Convert.txt", "1\n");
    ASSERT_EQ(::mkdir(dir.filePath(privateName).c_str(), 0700), 0);
    dir.write(privateName + '/' + newVersionName(randomLettersOf(privateName), 0), "X\n");
}

// The turn holds the folder from its taking to its end, and sweeps what the leftovers name,
// once, when it is taken; what they do not name stays.
TEST(FolderTurn, HoldsTheFolderAndSweepsWhatKilledRunsLeftOnce)
{
    const std::string dead = std::string(".Varomel.txt.") + TemporaryMarker + "0123456789ab";
    struct Case
    {
        const char *name;
        Leftovers leftovers;
        Names left;
    };
    const Case cases[] = {
        {"work_and_result", {"Convert.txt", "Varomel.txt", false}, {}},
        {"result_only", {{}, "Varomel.txt", false}, {"Convert.txt"}},
        {"nothing_named", {}, {dead, "Convert.txt"}},
        {"whole_folder", {{}, "out.txt", true}, {"Convert.txt"}},
    };
    for (const Case &test : cases) {
        TempDir dir;
        leaveKilledRun(dir, dead);
        NumberedTextFiles files(dir.path());
        {
            const std::unique_ptr<FolderTurn> turn = files.takeFolder(".", test.leftovers, nullptr);
            EXPECT_FALSE(folderFree(dir.path())) << test.name;
            EXPECT_EQ(dir.entries(), test.left) << test.name;
        }
        EXPECT_TRUE(folderFree(dir.path())) << test.name << ": let go at its end";
    }
}

// A waiter, handed to the taking, takes its turns while another holder has the folder, and can
// give the wait up; the failure names the folder by its absolute path.
TEST(FolderTurn, TheWaiterTakesItsTurnsWhileAnotherHolds)
{
    class CountingWaiter final : public LockWaiter
    {
    public:
        int turns = 0;
        WaitTurn whileWaiting() override { return ++turns < 3 ? WaitTurn::GoOn : WaitTurn::GiveUp; }
    };
    TempDir dir;
    const int other = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    NumberedTextFiles files(dir.path());
    CountingWaiter waiter;
    const std::string failure = failureOf([&] { files.takeFolder(".", {}, &waiter); });
    EXPECT_EQ(waiter.turns, 3);
    EXPECT_TRUE(failure.starts_with("cannot lock the folder \"" + dir.path() + '"')) << failure;
    ::close(other);
    EXPECT_NO_THROW(files.takeFolder(".", {}, nullptr));
}

} // namespace
} // namespace varomel::runtime

// A run whose input read blocks, on a FUSE file system whose server is stopped. The test runs
// alone (RUN_SERIAL): while the server is stopped, any other process that looks at the mount
// (a file dialog that lists the mounted volumes) waits for it, and may hold the mount's folder
// so that the run, too, waits where no signal reaches it.
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace varomel {
namespace {

using testing::TempDir;

// A read that blocks (a network or FUSE file system whose server has stopped) happens before
// anything in the folder is made and while the ending signals are at their default action:
// Ctrl-C and SIGTERM end the run at once, and nothing is left. A bindfs mount whose process is
// stopped makes the block.
TEST(BlockedRead, AnEndingSignalEndsARunWhoseInputReadBlocks)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to mount a FUSE file system";
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "there is no /dev/fuse here";
    if (::access("/usr/bin/bindfs", X_OK) != 0)
        GTEST_SKIP() << "bindfs (Debian's bindfs) is not installed";
    TempDir source;
    TempDir mount;
    TempDir cwd;
    source.write("in.txt", "0120\n21\n");
    struct stat before = {};
    ASSERT_EQ(::stat(mount.path().c_str(), &before), 0);
    testing::Child server({.cwd = "/",
                           .command = {"/usr/bin/bindfs", "-f", source.path(), mount.path()},
                           .keepOutput = false});
    // Mounted once the folder is on another device.
    bool mounted = false;
    for (int i = 0; i < 200 && !mounted && !server.ended(); ++i) {
        struct stat now = {};
        mounted = ::stat(mount.path().c_str(), &now) == 0 && now.st_dev != before.st_dev;
        if (!mounted)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!mounted)
        GTEST_SKIP() << "bindfs could not mount here";
    server.signal(SIGSTOP);
    for (const int signal : {SIGINT, SIGTERM}) {
        testing::Child run({.cwd = cwd.path(),
                            .command = {VAROMEL_CONVERT_PATH, mount.filePath("in.txt")},
                            .keepOutput = false});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        run.signal(signal);
        const int status = run.wait(std::chrono::seconds(20)).status;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
            << "signal " << signal << ": status " << status;
        EXPECT_EQ(cwd.entries(), std::vector<std::string>()) << "signal " << signal;
    }
    server.signal(SIGCONT);
    testing::runChild({.cwd = "/", .command = {"/bin/umount", "-l", mount.path()}});
}

} // namespace
} // namespace varomel

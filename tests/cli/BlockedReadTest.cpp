// A run whose input read blocks, on a FUSE file system whose server is stopped. The mount is in
// a mount namespace of its own (StalledMount), which no other program meets, so the test runs
// beside the others.
#include "tests/support/ChildProcess.h"
#include "tests/support/StalledMount.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace varomel {
namespace {

using testing::TempDir;

// A read that blocks (a network or FUSE file system whose server has stopped) happens before
// anything in the folder is made and while the ending signals are at their default action:
// Ctrl-C and SIGTERM end the run at once, and nothing is left. Each run starts once the server
// is seen stopped, so that it has taken none of the run's requests, and gets its signal once
// its read waits on the server. A run that does not end in its time gets the server continued
// before it is killed, and the test fails.
TEST(BlockedRead, AnEndingSignalEndsARunWhoseInputReadBlocks)
{
    constexpr std::chrono::seconds Limit(20);
    TempDir source;
    source.write("in.txt", "0120\n21\n");
    testing::StalledMount mount(source.path());
    if (!mount.unavailable().empty())
        GTEST_SKIP() << mount.unavailable();
    EXPECT_EQ(testing::readFile("/proc/self/mountinfo").find(mount.mountPoint()), std::string::npos)
        << "the stopped file system is mounted where other programs meet it";
    ASSERT_TRUE(mount.stall(Limit)) << "the FUSE server was not seen stopped in 20 s";
    TempDir cwd;
    for (const int signal : {SIGINT, SIGTERM}) {
        testing::Child run({.cwd = cwd.path(),
                            .command = {VAROMEL_CONVERT_PATH, mount.filePath("in.txt")},
                            .keepOutput = false,
                            .endsWithParent = true});
        EXPECT_TRUE(mount.requestWaits(Limit))
            << "signal " << signal << ": the run's read did not reach the stopped server in 20 s";
        run.signal(signal);
        if (!run.endedWithin(Limit)) {
            mount.resume();
            run.signal(SIGKILL);
            run.wait();
            FAIL() << "signal " << signal
                   << ": the run did not end in 20 s; the server was continued and the run killed";
        }
        const int status = run.wait().status;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
            << "signal " << signal << ": status " << status;
        EXPECT_EQ(cwd.entries(), std::vector<std::string>()) << "signal " << signal;
    }
}

} // namespace
} // namespace varomel

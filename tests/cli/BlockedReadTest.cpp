// A run whose input read blocks, on a FUSE file system whose server is stopped. The mount is in
// a mount namespace of its own (StalledMount), which no other program meets, so the test runs
// beside the others.
#include "tests/support/ChildProcess.h"
#include "tests/support/StalledMount.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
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

// A batch whose second FILE's read blocks on the stopped server: its first output is put in
// place in its group's time while the read waits, another run into that folder meanwhile
// converts without waiting out its ten seconds, and SIGTERM ends the batch at once by that
// signal, its first output whole and nothing of its own left.
TEST(BlockedRead, ABatchWhoseSecondFileBlocksLetsItsFolderGoAndEndsOnASignal)
{
    constexpr std::chrono::seconds Limit(20);
    const std::string codes = "X\n010\n011\n101\n110\n100\n";
    TempDir source;
    source.write("slow.txt", "0120\n21\n");
    testing::StalledMount mount(source.path());
    if (!mount.unavailable().empty())
        GTEST_SKIP() << mount.unavailable();
    ASSERT_TRUE(mount.stall(Limit)) << "the FUSE server was not seen stopped in 20 s";
    TempDir cwd;
    cwd.write("a.txt", "0120\n21\n");
    ASSERT_EQ(::mkdir(cwd.filePath("out").c_str(), 0755), 0);
    testing::Child batch(
        {.cwd = cwd.path(),
         .command = {VAROMEL_CONVERT_PATH, "-q", "-t", "out", "a.txt", mount.filePath("slow.txt")},
         .keepOutput = false,
         .endsWithParent = true});
    EXPECT_TRUE(mount.requestWaits(Limit)) << "the batch's read did not reach the stopped server";
    testing::Child other({.cwd = cwd.path(),
                          .command = {VAROMEL_CONVERT_PATH, "-q", "-o", "out/b.txt", "a.txt"},
                          .endsWithParent = true});
    const testing::ChildOutcome converted = other.wait(std::chrono::seconds(8));
    EXPECT_TRUE(converted.finished) << "the other run waited for the folder";
    EXPECT_EQ(converted.exitCode(), 0) << converted.err;
    batch.signal(SIGTERM);
    if (!batch.endedWithin(Limit)) {
        mount.resume();
        batch.signal(SIGKILL);
        batch.wait();
        FAIL() << "the batch did not end in 20 s; the server was continued and the batch killed";
    }
    const int status = batch.wait().status;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_EQ(testing::entriesOf(cwd.filePath("out")),
              std::vector<std::string>({"a.txt", "b.txt"}));
    EXPECT_EQ(cwd.read("out/a.txt"), codes);
    EXPECT_EQ(cwd.read("out/b.txt"), codes);
}

} // namespace
} // namespace varomel

// A folder to one holder at a time: a second holder waits until its deadline, and gives up at
// once when an ending signal is pending.
#include "runtime/files/DirectoryLock.h"
#include "runtime/files/FileFailure.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <future>
#include <optional>
#include <thread>

namespace varomel::runtime {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const EndingSignals Ending = EndingSignals::atStartup();

// How long making a lock took, and how it failed (nothing where it was had).
struct Attempt
{
    std::chrono::milliseconds took;
    std::optional<std::string> failure;
};

Attempt lockFor(const std::string &folder, const EndingSignals &ending,
                std::chrono::milliseconds wait)
{
    const auto start = Clock::now();
    std::optional<std::string> failure;
    try {
        const DirectoryLock lock(folder, ending, wait);
        EXPECT_TRUE(lock.held());
    } catch (const FileFailure &caught) {
        EXPECT_EQ(caught.step(), FileFailure::Step::Lock);
        failure = caught.reason();
    }
    return {std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start), failure};
}

// A waiter whose every turn takes a while and answers the same.
class SlowWaiter final : public LockWaiter
{
public:
    SlowWaiter(WaitTurn answer, std::chrono::milliseconds turn)
        : m_answer(answer)
        , m_turn(turn)
    {
    }
    WaitTurn whileWaiting() override
    {
        ++turns;
        std::this_thread::sleep_for(m_turn);
        return m_answer;
    }
    int turns = 0;

private:
    WaitTurn m_answer;
    std::chrono::milliseconds m_turn;
};

// Between its tries a waiting holder lets its waiter take a turn: a turn that gives up ends the
// wait at once, and the time of a paused turn (a question open) does not count.
TEST(DirectoryLock, AWaitersTurnsGiveUpOrPauseTheWait)
{
    testing::TempDir dir;
    const DirectoryLock first(dir.path(), Ending);
    struct Case
    {
        WaitTurn answer;
        std::optional<std::string> failure;
        std::chrono::milliseconds atLeast;
        std::chrono::milliseconds below;
    };
    const Case cases[] = {
        {WaitTurn::GiveUp, "the program is ending", 0ms, 250ms},
        // The first turn alone outlasts the 100 ms of the wait.
        {WaitTurn::GoOn, "another process has held it for more than 0 seconds", 100ms, 500ms},
        // Turns of 150 ms that do not count: the wait lasts its 100 ms of tries besides them.
        {WaitTurn::Paused, "another process has held it for more than 0 seconds", 300ms, 5000ms},
    };
    for (const Case &c : cases) {
        SlowWaiter waiter(c.answer, 150ms);
        const auto start = Clock::now();
        std::optional<std::string> failure;
        try {
            const DirectoryLock second(dir.path(), Ending, 100ms, &waiter);
        } catch (const FileFailure &caught) {
            failure = caught.reason();
        }
        const auto took = Clock::now() - start;
        EXPECT_EQ(failure, c.failure);
        EXPECT_GE(took, c.atLeast) << int(c.answer);
        EXPECT_LT(took, c.below) << int(c.answer);
        EXPECT_GE(waiter.turns, 1);
        if (c.answer == WaitTurn::Paused) {
            EXPECT_GE(waiter.turns, 2) << "paused turns do not use the wait up";
        }
    }
}

TEST(DirectoryLock, ASecondHolderWaitsUntilTheFolderIsLetGoOrItsDeadline)
{
    testing::TempDir dir;
    {
        const DirectoryLock first(dir.path(), Ending);
        ASSERT_TRUE(first.held());
        const Attempt late = lockFor(dir.path(), Ending, 100ms);
        EXPECT_EQ(late.failure, "another process has held it for more than 0 seconds");
        EXPECT_GE(late.took, 100ms);
    }

    // Another holder, which lets go after a while; its holds of the signals are its thread's.
    std::promise<void> held;
    std::thread other([&] {
        const DirectoryLock first(dir.path(), Ending);
        held.set_value();
        std::this_thread::sleep_for(100ms);
    });
    held.get_future().wait();
    const Attempt waited = lockFor(dir.path(), Ending, 10s);
    other.join();
    EXPECT_EQ(waited.failure, std::nullopt);
    // Had only once the other let go, some 100 ms after it said it held the folder.
    EXPECT_GE(waited.took, 50ms);
}

TEST(DirectoryLock, AWaitingHolderGivesUpAtOnceOnAPendingEndingSignal)
{
    testing::TempDir dir;
    const int signal = SIGUSR2;
    struct sigaction before = {};
    struct sigaction quiet = {};
    quiet.sa_handler = [](int) {};
    ASSERT_EQ(::sigaction(signal, &quiet, &before), 0);
    const EndingSignals ending = EndingSignals::atStartup();
    Attempt attempt;
    {
        const DirectoryLock first(dir.path(), ending);
        // The first lock holds the signals, so the one raised now waits.
        ::raise(signal);
        attempt = lockFor(dir.path(), ending, 10s);
    }
    ::sigaction(signal, &before, nullptr);
    EXPECT_EQ(attempt.failure, "interrupted while another process held it");
    EXPECT_LT(attempt.took, 5s);
}

TEST(DirectoryLock, AFolderThatCannotBeReadIsHeldWithoutALock)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    testing::TempDir dir;
    const std::string writeOnly = dir.filePath("drop");
    ASSERT_EQ(::mkdir(writeOnly.c_str(), 0333), 0);
    const DirectoryLock lock(writeOnly, Ending);
    EXPECT_FALSE(lock.held());
}

TEST(DirectoryLock, AMissingFolderIsAFailure)
{
    testing::TempDir dir;
    const Attempt attempt = lockFor(dir.filePath("missing"), Ending, 10ms);
    EXPECT_EQ(attempt.failure, "No such file or directory");
}

} // namespace
} // namespace varomel::runtime

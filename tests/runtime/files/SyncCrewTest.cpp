// The crew that syncs a group's new versions: every piece of work of a run taken exactly once,
// the pieces taken at once by as many threads as the crew may have, the threads kept from one
// run to the next, and none of them taking a signal.
#include "runtime/files/SyncCrew.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

namespace varomel::runtime {
namespace {

// Many runs of every size in one crew: each piece taken once, and no more threads than most.
TEST(SyncCrew, TakesEveryPieceOfEachRunOnce)
{
    SyncCrew crew(6);
    for (int round = 0; round < 200; ++round) {
        const std::size_t count = static_cast<std::size_t>(round % 23);
        std::vector<std::atomic<int>> taken(count);
        crew.run(count, [&](std::size_t k) { ++taken[k]; });
        for (std::size_t k = 0; k < count; ++k)
            ASSERT_EQ(taken[k].load(), 1) << "run " << round << ", piece " << k;
        EXPECT_LE(crew.threads(), 5U);
    }
    EXPECT_EQ(crew.threads(), 5U) << "the threads are kept for the next run";
}

// As many pieces as the crew may take at once wait for each other: they end only where every
// one runs at the same time (a sync of each waits for the disk). None but the caller's thread
// takes a signal.
TEST(SyncCrew, TakesItsPiecesAtOnceOnThreadsThatTakeNoSignal)
{
    constexpr std::size_t Most = 8;
    SyncCrew crew(Most);
    const std::thread::id caller = std::this_thread::get_id();
    for (int round = 0; round < 3; ++round) {
        std::mutex mutex;
        std::condition_variable arrived;
        std::size_t waiting = 0;
        std::atomic<int> together = 0;
        std::atomic<int> signalsOpen = 0;
        crew.run(Most, [&](std::size_t) {
            if (std::this_thread::get_id() != caller) {
                sigset_t mask;
                ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
                for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD, SIGRTMIN})
                    signalsOpen += sigismember(&mask, signal) ? 0 : 1;
            }
            std::unique_lock lock(mutex);
            ++waiting;
            arrived.notify_all();
            if (arrived.wait_for(lock, std::chrono::seconds(20), [&] { return waiting == Most; }))
                ++together;
        });
        EXPECT_EQ(together.load(), static_cast<int>(Most)) << "round " << round;
        EXPECT_EQ(signalsOpen.load(), 0);
    }
}

} // namespace
} // namespace varomel::runtime

// The watch over a batch's waiting group while the next input is read: the group is ended at its
// time only where the read outlasts it, what its end says comes back to the reader, and a read
// that ends in time leaves the group alone, however long after it the deadline passes.
#include "conversion/GroupWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

namespace varomel::conversion {
namespace {

using namespace std::chrono_literals;
using Clock = GroupWatch::Clock;

// Waits at most 20 s for the count to reach at least one.
bool cameWithin(const std::atomic<int> &count)
{
    for (const auto end = Clock::now() + 20s; Clock::now() < end;) {
        if (count > 0)
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

TEST(GroupWatch, EndsTheGroupOnlyWhereTheReadOutlastsItsTime)
{
    for (const bool goesOn : {true, false}) {
        std::atomic<int> ended = 0;
        GroupWatch watch([&] {
            ++ended;
            return goesOn;
        });
        // Reads in time (the time far enough ahead for a busy machine), one group after another,
        // and several reads in one group; then the time passes with no read under way.
        for (int group = 0; group < 2; ++group) {
            const auto deadline = Clock::now() + 1s;
            for (int read = 0; read < 3; ++read) {
                ASSERT_TRUE(watch.begin(deadline));
                EXPECT_EQ(watch.end(), std::nullopt);
            }
            std::this_thread::sleep_until(deadline + 50ms);
        }
        EXPECT_EQ(ended.load(), 0) << "a read that ended in time ended its group";
        // A read that outlasts it: the group is ended meanwhile, once.
        ASSERT_TRUE(watch.begin(Clock::now() + 20ms));
        ASSERT_TRUE(cameWithin(ended)) << "the group was not ended while the read went on";
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(watch.end(), std::optional(goesOn));
        EXPECT_EQ(ended.load(), 1);
        // And again, in the next group, with its own time; also one that has passed already.
        for (const auto late : {Clock::now() + 20ms, Clock::now() - 1ms}) {
            ended = 0;
            ASSERT_TRUE(watch.begin(late));
            ASSERT_TRUE(cameWithin(ended));
            EXPECT_EQ(watch.end(), std::optional(goesOn));
        }
    }
}

TEST(GroupWatch, WhatTheGroupsEndThrowsComesBackToTheReader)
{
    std::atomic<int> ended = 0;
    GroupWatch watch([&]() -> bool {
        ++ended;
        throw std::runtime_error("the commit failed");
    });
    ASSERT_TRUE(watch.begin(Clock::now()));
    ASSERT_TRUE(cameWithin(ended));
    EXPECT_THROW(watch.end(), std::runtime_error);
    // The next read begins afresh.
    ASSERT_TRUE(watch.begin(Clock::now() + 1h));
    EXPECT_EQ(watch.end(), std::nullopt);
}

} // namespace
} // namespace varomel::conversion

// A thread that puts a batch's waiting group in place at its time while this thread reads the
// input after it, should the read outlast that time: a read that never ends (a stopped network
// file system, a FIFO nobody writes) holds no folder. The read stays on the caller's thread, so
// that a read that ends in time costs no handing over between threads; the watch wakes once
// for each group's time, not for each read.
//
//   GroupWatch watch(endGroup);                     no thread yet
//   if (watch.begin(group.deadline())) {            false: no thread could be started
//       read();                                     meanwhile, at the deadline, endGroup() on
//                                                   the watch's thread
//       const auto ended = watch.end();             after the group's end where it began
//   }
//   end of the object                               the thread ends
#pragma once

#include "runtime/QuietThread.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>

namespace varomel::conversion {

class GroupWatch
{
public:
    using Clock = std::chrono::steady_clock;

    // endGroup puts the group in place, tells its items and says whether the batch goes on.
    explicit GroupWatch(std::function<bool()> endGroup)
        : m_endGroup(std::move(endGroup))
    {
    }
    ~GroupWatch();
    GroupWatch(const GroupWatch &) = delete;
    GroupWatch &operator=(const GroupWatch &) = delete;

    // A read begins, during which the group is ended at the deadline.
    bool begin(Clock::time_point deadline);
    // The read is done. Nothing where the group was not ended meanwhile; else whether the
    // batch goes on. What endGroup threw is thrown here.
    std::optional<bool> end();

private:
    void watch() noexcept;

    std::function<bool()> m_endGroup;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    runtime::QuietThread m_thread;
    bool m_stopping = false;
    // The read under way and its group's deadline; whether the watch sleeps without one.
    bool m_reading = false;
    Clock::time_point m_deadline;
    bool m_idle = true;
    // The group's end on the watch's thread: under way, then what it gave.
    bool m_ending = false;
    std::optional<bool> m_ended;
    std::exception_ptr m_failure;
};

} // namespace varomel::conversion

// Threads that sync the new versions of a run's groups together: started at the first group
// that has more than one, and kept until the crew ends, so that a batch of many groups does not
// start and end threads for each. A sync waits for the disk; many waited for at once cost little
// more than one.
//
//   SyncCrew syncs;                        no thread yet
//   syncs.run(count, [&](size_t k) {...}) every k of count taken once, by the crew's threads and
//                                          the caller's, returning once all are done
//   end of the object                      the threads end
//
// The threads take no signal (QuietThread.h). One run at a time.
#pragma once

#include "runtime/QuietThread.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace varomel::runtime {

class SyncCrew
{
public:
    // most counts the caller's thread.
    explicit SyncCrew(std::size_t most = 16)
        : m_most(most)
    {
    }
    ~SyncCrew();
    SyncCrew(const SyncCrew &) = delete;
    SyncCrew &operator=(const SyncCrew &) = delete;

    // Where no thread can be started, the caller's takes them all.
    void run(std::size_t count, const std::function<void(std::size_t)> &work) noexcept;

    std::size_t threads() const noexcept { return m_threads.size(); }

private:
    void takeWork() noexcept;
    void serve(std::size_t seenRound) noexcept;
    void startThreads(std::size_t wanted) noexcept;

    const std::size_t m_most;
    std::vector<QuietThread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::size_t m_round = 0;
    std::size_t m_busy = 0;
    bool m_stopping = false;
    const std::function<void(std::size_t)> *m_work = nullptr;
    std::size_t m_count = 0;
    std::atomic<std::size_t> m_next = 0;
};

} // namespace varomel::runtime

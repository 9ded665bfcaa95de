/*
 * Shares out the indices of a run through one atomic counter, which the caller and the crew's
 * threads draw from until it reaches the count. A round number, raised under the mutex, tells
 * waiting threads that there is new work, and a busy count tells the caller when they are through.
 */
#include "runtime/files/SyncCrew.h"

#include <algorithm>
#include <new>
#include <utility>

namespace varomel::runtime {

SyncCrew::~SyncCrew()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (QuietThread &thread : m_threads)
        thread.join();
}

void SyncCrew::takeWork() noexcept
{
    for (std::size_t k = m_next++; k < m_count; k = m_next++)
        (*m_work)(k);
}

void SyncCrew::serve(std::size_t seenRound) noexcept
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || m_round != seenRound; });
        if (m_stopping)
            return;
        seenRound = m_round;
        lock.unlock();
        takeWork();
        lock.lock();
        if (--m_busy == 0)
            m_done.notify_one();
    }
}

void SyncCrew::startThreads(std::size_t wanted) noexcept
{
    // A sync needs little stack.
    constexpr std::size_t Stack = std::size_t(256) * 1024;
    try {
        m_threads.reserve(wanted);
    } catch (const std::bad_alloc &) {
        return;
    }
    while (m_threads.size() < wanted) {
        QuietThread thread;
        // The thread is given the round as it stands before run raises it: started at 0, it finds
        // 1 and joins in.
        if (!thread.start([this, round = m_round] { serve(round); }, Stack))
            return; // fewer threads: the caller's takes what they do not
        m_threads.push_back(std::move(thread));
    }
}

void SyncCrew::run(std::size_t count, const std::function<void(std::size_t)> &work) noexcept
{
    if (count == 0)
        return;
    std::unique_lock lock(m_mutex);
    startThreads(std::min(count, m_most) - 1);
    m_work = &work;
    m_count = count;
    m_next = 0;
    m_busy = m_threads.size();
    ++m_round;
    lock.unlock();
    m_wake.notify_all();
    takeWork();
    lock.lock();
    // Even a thread that drew no index must report back, or it could still read m_work and m_count
    // while they are reset.
    m_done.wait(lock, [&] { return m_busy == 0; });
    m_work = nullptr;
    m_count = 0;
}

} // namespace varomel::runtime

/*
 * Runs one read at a time on a thread that the first start makes and later ones use again. m_done
 * and m_ending, both under m_mutex, steer it: start clears m_done, serve sets it after the read. A
 * caller waits for one read before starting the next, as m_read holds only one.
 */
#include "conversion/ReadingThread.h"

#include <system_error>
#include <utility>

namespace varomel::conversion {

ReadingThread::~ReadingThread()
{
    if (!m_thread.joinable())
        return;
    {
        std::unique_lock lock(m_mutex);
        // serve looks at m_ending first, so setting it before the read is done could end the
        // thread with that read never run.
        m_changed.wait(lock, [this] { return m_done; });
        m_ending = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

bool ReadingThread::start(std::function<void()> read)
{
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread(&ReadingThread::serve, this);
        } catch (const std::system_error &) {
            return false;
        }
    }
    {
        const std::lock_guard lock(m_mutex);
        m_read = std::move(read);
        m_done = false;
    }
    m_changed.notify_all();
    return true;
}

bool ReadingThread::waitUntil(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_until(lock, deadline, [this] { return m_done; });
}

void ReadingThread::wait()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_done; });
}

void ReadingThread::serve()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_ending || !m_done; });
        if (m_ending)
            return;
        const std::function<void()> read = std::move(m_read);
        // Unlocked during the read, so that waitUntil can give up at its deadline.
        lock.unlock();
        read();
        lock.lock();
        m_done = true;
        m_changed.notify_all();
    }
}

} // namespace varomel::conversion

#include "conversion/GroupWatch.h"

#include <cstddef>
#include <utility>

namespace varomel::conversion {

GroupWatch::~GroupWatch()
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

bool GroupWatch::begin(Clock::time_point deadline)
{
    if (!m_thread.joinable()) {
        // Its group's end prints the group's lines: room for that, and no more.
        constexpr std::size_t Stack = std::size_t(512) * 1024;
        if (!m_thread.start([this] { watch(); }, Stack))
            return false;
    }
    bool wake = false;
    {
        const std::lock_guard lock(m_mutex);
        m_reading = true;
        m_ended.reset();
        m_failure = nullptr;
        // The watch, asleep until this deadline already, need not be woken for it.
        wake = m_idle || deadline != m_deadline;
        m_deadline = deadline;
    }
    if (wake)
        m_changed.notify_all();
    return true;
}

std::optional<bool> GroupWatch::end()
{
    std::unique_lock lock(m_mutex);
    m_reading = false;
    m_changed.wait(lock, [this] { return !m_ending; });
    if (m_failure)
        std::rethrow_exception(std::exchange(m_failure, nullptr));
    return std::exchange(m_ended, std::nullopt);
}

void GroupWatch::watch() noexcept
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_reading && !m_ended && !m_failure && Clock::now() >= m_deadline) {
            m_ending = true;
            lock.unlock();
            std::optional<bool> goesOn;
            std::exception_ptr failure;
            try {
                goesOn = m_endGroup();
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            m_ending = false;
            m_ended = goesOn;
            m_failure = failure;
            m_changed.notify_all();
            continue;
        }
        // Asleep until the deadline of a read under way, or of the group that the last read
        // began in, which the next read of the group shares; else until a read begins.
        const bool deadlineAhead = Clock::now() < m_deadline;
        m_idle = !deadlineAhead && !(m_reading && !m_ended && !m_failure);
        if (m_idle)
            m_changed.wait(lock);
        else
            m_changed.wait_until(lock, m_deadline);
    }
}

} // namespace varomel::conversion

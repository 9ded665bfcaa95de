// One thread that reads a batch's inputs while the outputs before them wait in a group, so that
// the group can be put in place in its time however long a read takes. One thread for the
// batch, started with its first read, costs less than one for each.
//
//   ReadingThread reading;
//   if (reading.start([&] { filter.read(); })) {     read there; false: no thread, read here
//       if (!reading.waitUntil(deadline)) ...        still reading: the group is put in place
//       reading.wait();                              read
//   }
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace varomel::conversion {

class ReadingThread
{
public:
    ReadingThread() = default;
    // Waits for the read under way, then ends the thread.
    ~ReadingThread();
    ReadingThread(const ReadingThread &) = delete;
    ReadingThread &operator=(const ReadingThread &) = delete;

    // Runs read on the thread, which must not throw; false where no thread could be started.
    bool start(std::function<void()> read);
    // Whether the read is done, waited for at most until the deadline.
    bool waitUntil(std::chrono::steady_clock::time_point deadline);
    void wait();

private:
    void serve();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_read;
    bool m_done = true;
    bool m_ending = false;
    std::thread m_thread;
};

} // namespace varomel::conversion

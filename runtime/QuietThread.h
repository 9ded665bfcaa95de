// A thread of the program's own that takes no signal and reserves a small stack: the threads
// that wait on the disk or on a clock for a run. Started with every signal blocked, which it
// keeps, so that a signal for the process is taken where the program takes it; its stack is
// a fraction of the system's default, which under an address-space limit (ulimit -v) would
// leave the conversions themselves without memory.
//
//   QuietThread thread;
//   if (thread.start(body, stack)) ...   running; false: none could be started
//   thread.join();                       also at the end of the object, where it runs
//   or thread.detach();                  it runs to the program's end
#pragma once

#include <cstddef>
#include <functional>
#include <pthread.h>

namespace varomel::runtime {

class QuietThread
{
public:
    QuietThread() = default;
    ~QuietThread() { join(); }
    QuietThread(const QuietThread &) = delete;
    QuietThread &operator=(const QuietThread &) = delete;
    QuietThread(QuietThread &&other) noexcept;
    QuietThread &operator=(QuietThread &&) = delete;

    bool start(std::function<void()> body, std::size_t stackSize) noexcept;
    bool joinable() const noexcept { return m_started; }
    void join() noexcept;
    // Lets it run on its own, to the program's end.
    void detach() noexcept;

private:
    pthread_t m_thread {};
    bool m_started = false;
};

} // namespace varomel::runtime

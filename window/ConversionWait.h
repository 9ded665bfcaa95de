// While a conversion waits for its folder, which another run holds, the window lives: each
// turn of the wait lets the window's events through, so that it repaints and can be ended. The
// handlers that run meanwhile ask converting() and do nothing but what ends the program, which
// gives the wait up; a question open during a turn pauses the wait's time.
//
//   ConversionWait wait;                       handed to the files (their LockWaiter) and to
//                                              the window
//   { ConversionWait::Converting run(wait);    a conversion runs
//       ... whileWaiting() turns, while its folder is held by another ...
//   }                                          done: the handlers act again
#pragma once

#include "runtime/files/LockWaiter.h"

namespace varomel::window {

class ConversionWait final : public runtime::LockWaiter
{
public:
    runtime::WaitTurn whileWaiting() override;

    // A conversion runs, from the press of CONVERT to its last message.
    bool converting() const { return m_converting; }
    // The user ended the program during the conversion.
    void giveUp() { m_givenUp = true; }
    bool givenUp() const { return m_givenUp; }
    // A question was open: the time of this turn does not count.
    void asked() { m_asked = true; }

    class Converting
    {
    public:
        explicit Converting(ConversionWait &wait)
            : m_wait(wait)
        {
            m_wait.m_converting = true;
            m_wait.m_givenUp = false;
        }
        ~Converting() { m_wait.m_converting = false; }
        Converting(const Converting &) = delete;
        Converting &operator=(const Converting &) = delete;

    private:
        ConversionWait &m_wait;
    };

private:
    bool m_converting = false;
    bool m_givenUp = false;
    bool m_asked = false;
};

} // namespace varomel::window

// What a holder does between its tries at a folder that another holds: a window lets its own
// events through, so that it repaints and can be ended while it waits.
#pragma once

namespace varomel::runtime {

// How the wait goes on after a turn of the waiter's.
enum class WaitTurn {
    // Tries again, while its time lasts.
    GoOn,
    // Tries again, and the time of this turn does not count (a question was open).
    Paused,
    // Gives the wait up: the program is ending.
    GiveUp,
};

class LockWaiter
{
public:
    virtual ~LockWaiter() = default;
    virtual WaitTurn whileWaiting() = 0;
};

} // namespace varomel::runtime

// A folder given to one holder at a time, among all who lock it so: other processes and other
// users too. The ending signals wait while it is held, and a signal that came in the meantime
// takes effect when it is let go.
#pragma once

#include "runtime/EndingSignals.h"

#include <chrono>
#include <memory>
#include <string>

namespace varomel::runtime {

// How long a run waits for another one to leave the folder.
inline constexpr std::chrono::seconds DirectoryLockWait {10};

class DirectoryLock
{
public:
    // Waits while another holder has the folder, at most wait, and gives up at once when an
    // ending signal comes. Throws FileFailure (Lock) with the reason. A folder that cannot be
    // opened for reading (0333), or a file system without locks, is held without a lock: held()
    // then says false.
    DirectoryLock(const std::string &folder, const EndingSignals &ending,
                  std::chrono::milliseconds wait = DirectoryLockWait);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock &) = delete;
    DirectoryLock &operator=(const DirectoryLock &) = delete;

    // Whether the lock is held: only then may the run remove what others left in the folder.
    bool held() const noexcept { return m_held; }

private:
    // Declared first, so that it ends last.
    SignalHold m_hold;
    int m_fd = -1;
    bool m_held = false;
};

} // namespace varomel::runtime

// A folder given to one holder at a time, among all who lock it so: other processes and other
// users too, through an advisory flock on the folder itself (no lock file is left behind).
//
//   DirectoryLock lock(folder, ending);   waiting: polled until free, the deadline passes or an
//                                         ending signal is pending
//   ... the run's work in the folder ...  held (or, where locks cannot be had, unlocked: held()
//                                         says false)
//   end of the object                     let go: the folder's descriptor closed
//
// The ending signals are blocked from the making to the end, so one that comes meanwhile is
// pending, and takes effect when the lock is let go. A waiting lock gives up at once when one
// is pending (FileFailure, Lock), and so does one that waited past its deadline. A kill lets
// the lock go with the process: nothing is left to clean up.
#pragma once

#include "runtime/EndingSignals.h"
#include "runtime/files/LockWaiter.h"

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
    // ending signal comes, or when the waiter (if any), called between the tries, says so; the
    // time of its paused turns does not count. Throws FileFailure (Lock) with the reason. A
    // folder that cannot be opened for reading (0333), or a file system without locks, is held
    // without a lock: held() then says false.
    DirectoryLock(const std::string &folder, const EndingSignals &ending,
                  std::chrono::milliseconds wait = DirectoryLockWait, LockWaiter *waiter = nullptr);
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

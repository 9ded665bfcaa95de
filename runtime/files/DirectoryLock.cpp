#include "runtime/files/DirectoryLock.h"

#include "runtime/files/FileFailure.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace varomel::runtime {

DirectoryLock::DirectoryLock(const std::string &folder, const EndingSignals &ending,
                             std::chrono::milliseconds wait, LockWaiter *waiter)
    : m_hold(ending)
{
    m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) {
        // A folder that may be written but not read (0333) cannot be opened to be locked: the
        // run goes on unlocked there, as on a file system without locks. Any other reason is
        // the run's failure.
        if (errno == EACCES)
            return;
        throw FileFailure(FileFailure::Step::Lock, errno);
    }
    // Runs take milliseconds, so a short poll costs nothing and keeps the wait bounded.
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK) {
            // A file system without locks (some network ones): the run goes on unlocked, as a
            // run on such a file system always did.
            if (error == ENOLCK || error == EINVAL || error == EOPNOTSUPP)
                return;
            ::close(std::exchange(m_fd, -1));
            throw FileFailure(FileFailure::Step::Lock, error);
        }
        // Any process that may read the folder can hold it; all that is known is how long.
        const bool interrupted = ending.waiting();
        if (interrupted || std::chrono::steady_clock::now() >= deadline) {
            ::close(std::exchange(m_fd, -1));
            throw FileFailure(
                FileFailure::Step::Lock, 0,
                interrupted ? std::string("interrupted while another process held it")
                            : "another process has held it for more than "
                        + std::to_string(
                                  std::chrono::duration_cast<std::chrono::seconds>(wait).count())
                        + " seconds");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!waiter)
            continue;
        const auto turnStart = std::chrono::steady_clock::now();
        const WaitTurn turn = waiter->whileWaiting();
        if (turn == WaitTurn::GiveUp) {
            ::close(std::exchange(m_fd, -1));
            throw FileFailure(FileFailure::Step::Lock, 0, "the program is ending");
        }
        if (turn == WaitTurn::Paused)
            deadline += std::chrono::steady_clock::now() - turnStart;
    }
    m_held = true;
}

DirectoryLock::~DirectoryLock()
{
    // Closing the folder lets the lock go.
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace varomel::runtime

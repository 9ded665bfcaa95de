/*
 * Answers questions about the process and its file systems from values kept under one mutex, each
 * filled at the first ask that succeeds. A kept value is not refreshed, so a later change of the
 * process would go unseen. Looks at descriptors and folders are made with the mutex released, so
 * two threads may both ask the system the same thing.
 */
#include "runtime/files/RunFacts.h"

#include "runtime/Paths.h"
#include "runtime/files/FileFailure.h"
#include "runtime/files/OutputDevice.h"
#include "runtime/files/ResultAccess.h"

#include <sys/stat.h>
#include <unistd.h>

namespace varomel::runtime {

unsigned RunFacts::umask()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_umask)
        m_umask = currentUmask();
    return *m_umask;
}

bool RunFacts::descriptorsNamed()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_descriptorsNamed)
        m_descriptorsNamed = ::access("/proc/self/fd", X_OK) == 0;
    return *m_descriptorsNamed;
}

bool RunFacts::linksByDescriptor()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_linksByDescriptor;
}

void RunFacts::unlinkedByDescriptor()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_linksByDescriptor = false;
}

pid_t RunFacts::processId()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Zero can mark the number as not yet asked, since getpid never gives it.
    if (m_processId == 0)
        m_processId = ::getpid();
    return m_processId;
}

uid_t RunFacts::effectiveUser()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_effectiveUser)
        m_effectiveUser = ::geteuid();
    return *m_effectiveUser;
}

std::string RunFacts::currentDirectory()
{
    // m_folder is const, so it can be read before the lock is taken.
    if (m_folder == CurrentFolder::AskedEachTime)
        return runtime::currentDirectory();
    const std::lock_guard<std::mutex> lock(m_mutex);
    // A folder whose path cannot be told is asked again.
    if (!m_currentDirectory || m_currentDirectory->empty())
        m_currentDirectory = runtime::currentDirectory();
    return *m_currentDirectory;
}

std::optional<struct stat> RunFacts::descriptorStatus(int fd)
{
    // Only 0, 1 and 2 have a slot in m_standardStreams; descriptor 5, say, goes to fstat each
    // time.
    const bool standard = fd >= 0 && fd < 3;
    if (standard) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_standardStreams[fd])
            return m_standardStreams[fd];
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    if (standard) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_standardStreams[fd] = info;
    }
    return info;
}

void RunFacts::requireReplaceableFileSystem(const std::string &folder)
{
    struct stat info = {};
    if (::stat(folder.c_str(), &info) != 0)
        return;
    std::optional<bool> system;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (const auto known = m_systemDevices.find(info.st_dev); known != m_systemDevices.end())
            system = known->second;
    }
    if (!system) {
        system = onSystemFileSystem(folder, info.st_dev);
        // No answer leaves the device unrecorded and the folder accepted, so the next call asks
        // again.
        if (!system)
            return;
        const std::lock_guard<std::mutex> lock(m_mutex);
        // emplace keeps the entry of a thread that got here first; this call still goes by its own
        // answer.
        m_systemDevices.emplace(info.st_dev, *system);
    }
    if (*system)
        refuseSystemFileSystem();
}

unsigned umaskOf(RunFacts *facts)
{
    return facts ? facts->umask() : currentUmask();
}

} // namespace varomel::runtime

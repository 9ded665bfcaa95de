#include "runtime/files/LockedFolderTurn.h"

#include "runtime/Paths.h"
#include "runtime/files/FileChecks.h"
#include "runtime/files/FileFailure.h"
#include "runtime/files/ReplacementFile.h"
#include "runtime/files/StagedReplacements.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/resource.h>
#include <unistd.h>

namespace varomel::runtime {

namespace {

DirectoryLock lockFolder(const std::string &folder, const EndingSignals &ending, LockWaiter *waiter)
{
    try {
        return DirectoryLock(folder, ending, DirectoryLockWait, waiter);
    } catch (const FileFailure &failure) {
        throw failure.message("the folder " + quotedPath(absolutePath(folder)));
    }
}

std::string inFolder(const std::string &folder, const std::string &name)
{
    return folder == "." ? name : folder + '/' + name;
}

} // namespace

LockedFolderTurn::LockedFolderTurn(const std::string &folder, const Leftovers &leftovers,
                                   const EndingSignals &ending, LockWaiter *waiter, RunFacts *facts,
                                   SyncCrew *syncs)
    : m_lock(lockFolder(folder, ending, waiter))
    , m_signals(ending)
    , m_folder(folder)
    , m_facts(facts)
    , m_syncs(syncs)
{
    try {
        if (leftovers.wholeFolder) {
            // Under a lock that is held no other run in the folder is alive: one listing of it
            // takes what killed runs left for every output of a group. Without it, a group's
            // files sweep what is theirs alone.
            m_sweptWholeFolder = m_lock.held();
            if (m_sweptWholeFolder && leftovers.sweptBefore)
                return;
            ReplacementFile::sweep(inFolder(folder, leftovers.resultFile),
                                   m_sweptWholeFolder ? ReplacementFile::Sweep::Folder
                                                      : ReplacementFile::Sweep::TargetAndGroups);
            return;
        }
        if (!m_lock.held())
            return;
        if (!leftovers.workFile.empty()) {
            const std::string work = inFolder(folder, leftovers.workFile);
            if (isOwnRegularFile(AT_FDCWD, work.c_str()))
                ::unlink(work.c_str());
        }
        if (!leftovers.resultFile.empty())
            ReplacementFile::sweep(inFolder(folder, leftovers.resultFile));
    } catch (const std::bad_alloc &) {
        // Without memory for the names, nothing is removed this time.
    }
}

std::unique_ptr<ReplacementGroup> LockedFolderTurn::beginGroup(GroupBounds bounds)
{
    return std::make_unique<StagedReplacements>(std::move(bounds), m_folder, m_signals,
                                                m_sweptWholeFolder, groupRoom(), m_facts, m_syncs);
}

namespace {

// The descriptors the process has open now, what the parent handed down among them: those that
// /proc lists, or, without it, at least as many as lie below the lowest free one.
rlim_t descriptorsInUse() noexcept
{
    if (DIR *const listing = ::opendir("/proc/self/fd")) {
        rlim_t open = 0;
        while (const dirent *entry = ::readdir(listing))
            open += entry->d_name[0] != '.' ? 1 : 0;
        ::closedir(listing);
        // The listing's own is no longer open.
        return open > 0 ? open - 1 : 0;
    }
    const int lowestFree = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (lowestFree < 0)
        return RLIM_INFINITY;
    ::close(lowestFree);
    return static_cast<rlim_t>(lowestFree);
}

} // namespace

std::size_t groupRoom() noexcept
{
    rlimit limit = {};
    const rlim_t most = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 0;
    const rlim_t inUse = descriptorsInUse();
    constexpr rlim_t Spare = 48;
    constexpr rlim_t Most = 1024;
    if (inUse >= most || most - inUse <= Spare)
        return 0;
    return static_cast<std::size_t>(std::min((most - inUse - Spare) / 2, Most));
}

} // namespace varomel::runtime

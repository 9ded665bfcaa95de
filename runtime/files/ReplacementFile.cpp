#include "runtime/files/ReplacementFile.h"

#include "runtime/Paths.h"
#include "runtime/files/FileChecks.h"
#include "runtime/files/FileFailure.h"
#include "runtime/files/PrivateFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace varomel::runtime {

namespace {

using Step = FileFailure::Step;

// The tries to give back what another put under a target's name; the first ones, a millisecond
// apart, wait for the name to be free again.
constexpr int MostGivingBack = 120;
constexpr int MostWaitsForTheName = 100;

void closeIfOpen(int &fd) noexcept
{
    if (fd >= 0)
        ::close(std::exchange(fd, -1));
}

} // namespace

ReplacementFile::ReplacementFile(const std::string &target, const EndingSignals &ending,
                                 std::shared_ptr<PrivateFolder> group, bool folderSwept,
                                 RunFacts *facts)
    : m_hold(ending)
    , m_signals(ending)
    , m_name(nameOf(target))
    , m_grouped(group != nullptr)
    , m_facts(facts)
{
    try {
        m_umask = umaskOf(facts);
        // A group's own folder may be taken for a killed one's where the file system has no
        // locks: the group sweeps before it makes it.
        if (!folderSwept)
            sweep(target, m_grouped ? Sweep::Target : Sweep::TargetAndGroups);
        m_folder = m_grouped ? std::move(group)
                             : std::make_shared<PrivateFolder>(
                                 directoryOf(target), privatePrefix(m_name), ending, m_umask);
        m_newName = m_folder->newVersionName();
        // What stands under the name, looked at once: its access, and the file itself.
        if (struct stat old = {};
            ::fstatat(m_folder->parentFd(), m_name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
            m_oldFile = old;
            m_old = fileAccess(m_folder->parentFd(), m_name.c_str(), old);
        }
        // Unnamed where the file system can make such a file, named in the private folder
        // elsewhere; it gets its name through /proc, which must be there.
        const bool unnamed
            = facts ? facts->descriptorsNamed() : ::access("/proc/self/fd", X_OK) == 0;
        m_fd = unnamed ? ::openat(m_folder->fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600) : -1;
        if (m_fd < 0 && (!unnamed || errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
            m_fd = ::openat(m_folder->fd(), m_newName.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            m_named = m_fd >= 0;
        }
        if (m_fd < 0)
            throw FileFailure(Step::Create, errno);
        // A default access list of the folder was inherited; the bits alone decide who reads
        // the result, and the final bits must not turn the list's entries on. A private folder
        // with no default list gives none.
        struct stat created = {};
        if ((m_folder->passesAccessLists() && !dropAccessControlList(m_fd))
            || ::fstat(m_fd, &created) != 0)
            throw FileFailure(Step::Create, errno);
        m_created = {created.st_uid, created.st_gid, created.st_mode & 0777};
        // The file the name must stand for once it is in place: the same file, however it is
        // written, synced or dated since.
        m_written = created;
    } catch (...) {
        cancel();
        throw;
    }
}

ReplacementFile::~ReplacementFile()
{
    cancel();
}

void ReplacementFile::complete(const std::optional<FileAccess> &input,
                               const std::optional<FileDates> &dates)
{
    // After the last write, which would set the modification time again.
    if (dates) {
        const timespec times[2] = {dates->accessed, dates->modified};
        if (::futimens(m_fd, times) != 0)
            throw FileFailure(Step::SetTimes, errno);
        m_dated = true;
    }
    ResultFacts facts;
    facts.input = input;
    facts.created = m_created;
    facts.oldResult = m_old;
    facts.effectiveUser = m_facts ? m_facts->effectiveUser() : ::geteuid();
    facts.umask = m_umask;
    const ResultAccess access = resultAccess(facts);
    // The owner last of all, when nothing more is written: a user it is given to cannot open
    // a file that is still being written, whatever becomes of the run.
    if ((access.owner != m_created.owner || access.group != m_created.group)
        && ::fchown(m_fd, access.owner, access.group) != 0)
        throw FileFailure(Step::Write, errno);
    if (::fchmod(m_fd, access.mode) != 0)
        throw FileFailure(Step::Write, errno);
}

void ReplacementFile::sync() noexcept
{
    // On the disk before it takes the old one's place, so that a crash leaves one or the other
    // whole; with the times it was given, where it was.
    const int synced = m_dated ? ::fsync(m_fd) : ::fdatasync(m_fd);
    m_syncError = synced != 0 ? errno : 0;
}

void ReplacementFile::syncTogether(ReplacementFile *const *files, size_t count,
                                   SyncCrew *crew) noexcept
{
    const std::function<void(size_t)> sync = [files](size_t k) { files[k]->sync(); };
    if (crew) {
        crew->run(count, sync);
        return;
    }
    SyncCrew own;
    own.run(count, sync);
}

void ReplacementFile::placeSynced()
{
    if (m_syncError != 0)
        throw FileFailure(Step::Write, m_syncError < 0 ? EIO : m_syncError);
    if (m_signals.waiting())
        throw FileFailure(Step::Replace, 0, "the conversion was interrupted");
    const int privateFd = m_folder->fd();
    if (!m_named) {
        // By its descriptor where the system lets this user (the cheaper way), else through /proc.
        const bool byDescriptor = !m_facts || m_facts->linksByDescriptor();
        if (!byDescriptor || ::linkat(m_fd, "", privateFd, m_newName.c_str(), AT_EMPTY_PATH) != 0) {
            if (byDescriptor && errno == ENOENT && m_facts)
                m_facts->unlinkedByDescriptor();
            char self[64];
            std::snprintf(self, sizeof self, "/proc/self/fd/%d", m_fd);
            if (::linkat(AT_FDCWD, self, privateFd, m_newName.c_str(), AT_SYMLINK_FOLLOW) != 0)
                throw FileFailure(Step::Replace, errno);
        }
        m_named = true;
    }
    // Nobody but root can write the private folder; the check costs nothing.
    if (const int check = checkName(privateFd, m_newName.c_str(), m_written); check != NameStands)
        throw FileFailure(Step::Replace, check > 0 ? check : 0, "its new version was replaced");
    putInPlace(m_written);
    closeIfOpen(m_fd);
}

LeftUndone ReplacementFile::commit(const std::optional<FileAccess> &input,
                                   const std::optional<FileDates> &dates)
{
    complete(input, dates);
    sync();
    placeSynced();
    if (m_grouped)
        return {};
    // The empty folder goes; should it not, the new version is in place all the same, and what
    // is left is told (the next run's sweep takes it, since its lock is gone with the process).
    // The rename lasts through a power loss once the folder is synced.
    LeftUndone left = m_folder->finish(m_keptError);
    m_folder.reset();
    return left;
}

void ReplacementFile::putInPlace(const struct stat &written)
{
    const int parent = m_folder->parentFd();
    const int own = m_folder->fd();
    const char *const name = m_name.c_str();
    const char *const newName = m_newName.c_str();
    // The new version takes the old one's place by an exchange of the two, so that should
    // anything but the new version have come to stand under its name in the meantime, the
    // exchange is undone and the old file stays. Where the file system cannot exchange, a plain
    // rename does, checked after. An ending signal waits meanwhile: the folder is never left
    // between the exchange and its undo.
    const FolderChange change(m_signals);
    for (int attempt = 0; attempt < 4; ++attempt) {
        // First as the name was found when the new version was begun; where that changed, the
        // rename fails and the name is looked at.
        const bool old = attempt == 0 ? m_oldFile.has_value()
                                      : ::faccessat(parent, name, F_OK, AT_SYMLINK_NOFOLLOW) == 0;
        if (::renameat2(own, newName, parent, name, old ? RENAME_EXCHANGE : RENAME_NOREPLACE)
            == 0) {
            m_named = old;
            if (const int check = checkName(parent, name, written); check != NameStands) {
                // Back as it was: the old file under its name, and the stranger given back
                // beside it. Where nothing stood there, the stranger stays where it is. What
                // cannot be looked at is taken for a stranger, and the failure says why.
                if (old) {
                    ::renameat2(parent, name, own, newName, RENAME_EXCHANGE);
                    giveBack(written, false);
                }
                throw FileFailure(Step::Replace, check > 0 ? check : 0,
                                  "its new version was replaced", m_putBeside);
            }
            // What now stands in the private folder stood under the name: the old version, or
            // what another put there meanwhile (a directory, say), which is given back its
            // place, and the run fails.
            struct stat former = {};
            const int looked
                = !old || ::fstatat(own, newName, &former, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
            if (old && (looked != 0 || !isOldVersion(former))) {
                giveBack(written, true);
                throw FileFailure(Step::Replace, looked,
                                  S_ISDIR(former.st_mode)
                                      ? "it was turned into a directory during the conversion"
                                      : "it was replaced during the conversion",
                                  m_putBeside);
            }
            // The old version, now in the private folder, goes with it; should it not, why is
            // kept for the folder that stays.
            if (old && ::unlinkat(own, newName, 0) == 0)
                m_named = false;
            else if (old)
                m_keptError = errno;
            return;
        }
        // The old file came or went in between: again, with the other kind.
        if (errno == EEXIST || errno == ENOENT)
            continue;
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            throw FileFailure(Step::Replace, errno);
        if (::renameat(own, newName, parent, name) != 0)
            throw FileFailure(Step::Replace, errno);
        m_named = false;
        if (const int check = checkName(parent, name, written); check != NameStands)
            throw FileFailure(Step::Replace, check > 0 ? check : 0,
                              "it was replaced during the conversion");
        return;
    }
    throw FileFailure(Step::Replace, EBUSY);
}

bool ReplacementFile::isOldVersion(const struct stat &former) const noexcept
{
    // The file that stood under the name when the new version was begun, as it was then (a file
    // made meanwhile may have the number of one removed; the exchange changed its status's
    // time); or, where the folder has no lock and another run replaced that meanwhile, a file of
    // the user's own. Never a directory.
    if (S_ISDIR(former.st_mode))
        return false;
    const bool same = m_oldFile && sameFile(*m_oldFile, former)
        && m_oldFile->st_uid == former.st_uid && m_oldFile->st_size == former.st_size
        && m_oldFile->st_mtim.tv_sec == former.st_mtim.tv_sec
        && m_oldFile->st_mtim.tv_nsec == former.st_mtim.tv_nsec;
    return same || former.st_uid == ::geteuid();
}

void ReplacementFile::giveBack(const struct stat &written, bool waiting) noexcept
{
    const int parent = m_folder->parentFd();
    const int own = m_folder->fd();
    const char *const name = m_name.c_str();
    const char *const newName = m_newName.c_str();
    // What stands in the private folder under the new version's name, where it is not the new
    // version, goes back under the target's name: by an exchange where the new version stands
    // there, by a rename where nothing does, and, where something else keeps the name (for a
    // while, where waiting), beside it under a name of its own. Never kept here, where the
    // private folder's removal would take it.
    for (int attempt = 0; attempt < MostGivingBack; ++attempt) {
        struct stat inside = {};
        const bool stands = ::fstatat(own, newName, &inside, AT_SYMLINK_NOFOLLOW) == 0;
        if (!stands && errno != ENOENT)
            break;
        if (!stands || sameFile(inside, written)) {
            m_named = stands;
            return;
        }
        if (nameStandsFor(parent, name, written)) {
            ::renameat2(parent, name, own, newName, RENAME_EXCHANGE);
            continue;
        }
        if (::renameat2(own, newName, parent, name, RENAME_NOREPLACE) == 0)
            continue;
        if (errno != EEXIST)
            break;
        if (waiting && attempt < MostWaitsForTheName) {
            // Taken for a moment, as a co-user's loop takes it: waited for.
            const timespec pause = {0, 1000000};
            ::nanosleep(&pause, nullptr);
            continue;
        }
        try {
            std::string beside = putBackName(m_name);
            if (::renameat2(own, newName, parent, beside.c_str(), RENAME_NOREPLACE) == 0)
                m_putBeside = std::move(beside);
        } catch (const std::exception &) {
            break;
        }
    }
    // What could not be given back stays apart, under a name that no removal takes, and the
    // private folder with it, named in the failure.
    m_named = false;
    for (int kept = 0; kept < MostGivingBack; ++kept) {
        try {
            const std::string apart = "kept." + std::to_string(kept);
            if (::renameat2(own, newName, own, apart.c_str(), RENAME_NOREPLACE) == 0
                || errno != EEXIST)
                return;
        } catch (const std::bad_alloc &) {
            return;
        }
    }
}

std::string ReplacementFile::cancel() noexcept
{
    closeIfOpen(m_fd);
    if (!m_folder)
        return {};
    std::string left;
    if (m_named && ::unlinkat(m_folder->fd(), m_newName.c_str(), 0) != 0 && errno != ENOENT) {
        try {
            left = m_folder->name() + '/' + m_newName;
        } catch (const std::bad_alloc &) {
            // The same length's room is not needed: it was made before.
            left = m_folder->name();
        }
    }
    m_named = false;
    // A group's folder is the group's to remove.
    if (!m_grouped && m_folder->remove() != 0 && left.empty())
        left = m_folder->name();
    m_folder.reset();
    return left;
}

void ReplacementFile::sweep(const std::string &target, Sweep what) noexcept
{
    // The names first: without memory for them, nothing is swept this time.
    std::string folderName;
    std::string prefixes[2];
    try {
        folderName = directoryOf(target);
        prefixes[0] = privatePrefix(nameOf(target));
        prefixes[1] = privatePrefix({});
    } catch (const std::bad_alloc &) {
        return;
    }
    const int folderFd = ::open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *const folder = folderFd >= 0 ? ::fdopendir(folderFd) : nullptr;
    if (!folder) {
        // It cannot be listed (0333), or no descriptor is left: nothing is swept this time.
        if (folderFd >= 0)
            ::close(folderFd);
        return;
    }
    const uid_t self = ::geteuid();
    while (const dirent *entry = ::readdir(folder)) {
        // A target's own, or a group's.
        const bool named = what == Sweep::Folder ? isAnyPrivateFolderName(entry->d_name)
                                                 : isPrivateFolderName(entry->d_name, prefixes[0])
                || (what == Sweep::TargetAndGroups
                    && isPrivateFolderName(entry->d_name, prefixes[1]));
        if (!named)
            continue;
        const int fd
            = ::openat(folderFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info = {};
        // A live run holds its folder's lock; a folder of someone else's is theirs; and a name,
        // an owner and a missing lock do not make a folder a run's: what it holds must be what a
        // run puts there. It is emptied entry by entry, never recursively.
        if (::fstat(fd, &info) == 0 && info.st_uid == self && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && nameStandsFor(folderFd, entry->d_name, info)
            && isLeftPrivateFolder(fd, info, randomLettersOf(entry->d_name))) {
            emptyLeftPrivateFolder(fd, randomLettersOf(entry->d_name));
            ::unlinkat(folderFd, entry->d_name, AT_REMOVEDIR);
        }
        ::close(fd);
    }
    ::closedir(folder);
}

} // namespace varomel::runtime

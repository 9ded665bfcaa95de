#include "runtime/files/ReplacementFile.h"

#include "runtime/Paths.h"
#include "runtime/files/FileChecks.h"
#include "runtime/files/FileFailure.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace varomel::runtime {

namespace {

// The new version's name in the private folder, once it has one.
constexpr char NewName[] = "new";
// Names taken by other runs (or swept away under our hands) are tried again, a bounded number
// of times.
constexpr int MostAttempts = 100;

using Step = FileFailure::Step;

// The private folder's name keeps at most this much of the target's, so that the name of any
// target up to the system's 255 bytes leaves room for the marker and the random part.
constexpr size_t MostKeptOfName = 200;

std::string privatePrefix(std::string_view name)
{
    return '.' + std::string(name.substr(0, MostKeptOfName)) + '.' + TemporaryMarker;
}

// Whether flock's failure says that the file system has no locks (NFS without a lock daemon):
// then the folder is the run's all the same, unlocked.
bool locksUnsupported(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL;
}

// Whether the folder, open as fd, is one that a run left: the user's, mode 0700, holding
// nothing but the new version's name, a regular file, or nothing at all. A folder of the
// user's own that a co-user renamed to a private folder's name holds something else, or has
// other bits, and is left alone.
bool isLeftPrivateFolder(int fd, const struct stat &info)
{
    // A folder whose parent is setgid has the bit too: only the permission bits count.
    if (info.st_uid != ::geteuid() || (info.st_mode & 0777) != 0700)
        return false;
    const int listed = ::dup(fd);
    DIR *const folder = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!folder) {
        if (listed >= 0)
            ::close(listed);
        return false;
    }
    bool onlyOurs = true;
    while (const dirent *entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat inside = {};
        onlyOurs = onlyOurs && name == NewName
            && ::fstatat(fd, NewName, &inside, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(inside.st_mode);
    }
    ::closedir(folder);
    return onlyOurs;
}

bool isPrivateFolderName(std::string_view entry, std::string_view prefix)
{
    return entry.size() == prefix.size() + TemporaryRandomLength && entry.starts_with(prefix)
        && std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

std::string randomPart()
{
    static constexpr char Letters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned char bytes[TemporaryRandomLength] = {};
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno != EINTR)
            throw FileFailure(Step::Create, errno);
        got += n > 0 ? static_cast<size_t>(n) : 0;
    }
    std::string part;
    for (const unsigned char byte : bytes)
        part += Letters[byte % (sizeof Letters - 1)];
    return part;
}

void closeIfOpen(int &fd) noexcept
{
    if (fd >= 0)
        ::close(std::exchange(fd, -1));
}

} // namespace

ReplacementFile::ReplacementFile(const std::string &target, const EndingSignals &ending)
    : m_hold(ending)
    , m_signals(ending)
    , m_name(nameOf(target))
{
    try {
        // Only searching is needed: a folder of mode 0333 can be written in.
        m_folderFd = ::open(directoryOf(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_folderFd < 0)
            throw FileFailure(Step::Create, errno);
        m_old = fileAccess(m_folderFd, m_name.c_str());
        m_umask = currentUmask();
        sweep(target);
        makePrivateFolder();
        // Unnamed where the file system can make such a file, named in the private folder
        // elsewhere; it gets its name through /proc, which must be there.
        const bool unnamed = ::access("/proc/self/fd", X_OK) == 0;
        m_fd = unnamed ? ::openat(m_privateFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600) : -1;
        if (m_fd < 0 && (!unnamed || errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
            m_fd = ::openat(m_privateFd, NewName,
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            m_named = m_fd >= 0;
        }
        if (m_fd < 0)
            throw FileFailure(Step::Create, errno);
        // A default access list of the folder was inherited; the bits alone decide who reads
        // the result, and the final bits must not turn the list's entries on.
        struct stat created = {};
        if (!dropAccessControlList(m_fd) || ::fstat(m_fd, &created) != 0)
            throw FileFailure(Step::Create, errno);
        m_created = {created.st_uid, created.st_gid, created.st_mode & 0777};
    } catch (...) {
        cancel();
        throw;
    }
}

ReplacementFile::~ReplacementFile()
{
    cancel();
}

void ReplacementFile::makePrivateFolder()
{
    const std::string prefix = privatePrefix(m_name);
    for (int attempt = 0; attempt < MostAttempts; ++attempt) {
        std::string name = prefix + randomPart();
        if (::mkdirat(m_folderFd, name.c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            throw FileFailure(Step::Create, errno);
        }
        // A umask that takes the owner's own bits would lock us out of it.
        if ((m_umask & 0700) != 0
            && ::fchmodat(m_folderFd, name.c_str(), 0700, AT_SYMLINK_NOFOLLOW) != 0
            && errno != ENOENT)
            throw FileFailure(Step::Create, errno);
        // Between its making and its lock, a sweep may take the empty folder, or a co-user
        // rename another one there: only our own, locked and still under its name, will do.
        int fd
            = ::openat(m_folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
                continue;
            const int error = errno;
            ::unlinkat(m_folderFd, name.c_str(), AT_REMOVEDIR);
            throw FileFailure(Step::Create, error);
        }
        struct stat info = {};
        const int check = ::fstat(fd, &info) != 0 ? errno
            : info.st_uid != ::geteuid()          ? NameTaken
                                                  : checkName(m_folderFd, name.c_str(), info);
        if (check != NameStands) {
            ::close(fd);
            if (check == NameTaken)
                continue;
            // The folder just made cannot be looked at: it goes, if it is still empty.
            ::unlinkat(m_folderFd, name.c_str(), AT_REMOVEDIR);
            throw FileFailure(Step::Create, check);
        }
        // Locked, so that no sweep takes it while the run lives; where the file system has no
        // locks, unlocked, as every run there is.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && !locksUnsupported(errno)) {
            // Another run's sweep holds it for the moment: ours, and empty, so it goes.
            const int error = errno;
            ::close(fd);
            ::unlinkat(m_folderFd, name.c_str(), AT_REMOVEDIR);
            if (error != EWOULDBLOCK && error != EINTR)
                throw FileFailure(Step::Create, error);
            continue;
        }
        m_private = std::move(name);
        m_privateFd = fd;
        return;
    }
    throw FileFailure(Step::Create, EEXIST);
}

ReplacementFile::Leftover ReplacementFile::commit(const std::optional<FileAccess> &input)
{
    ResultFacts facts;
    facts.input = input;
    facts.created = m_created;
    facts.oldResult = m_old;
    facts.effectiveUser = ::geteuid();
    facts.umask = m_umask;
    const ResultAccess access = resultAccess(facts);
    // The owner last of all, when nothing more is written: a user it is given to cannot open
    // a file that is still being written, whatever becomes of the run.
    if ((access.owner != m_created.owner || access.group != m_created.group)
        && ::fchown(m_fd, access.owner, access.group) != 0)
        throw FileFailure(Step::Write, errno);
    // On the disk before it takes the old one's place, so that a crash leaves one or the other
    // whole.
    struct stat written = {};
    if (::fchmod(m_fd, access.mode) != 0 || ::fdatasync(m_fd) != 0 || ::fstat(m_fd, &written) != 0)
        throw FileFailure(Step::Write, errno);
    if (m_signals.waiting())
        throw FileFailure(Step::Replace, 0, "the conversion was interrupted");
    if (!m_named) {
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", m_fd);
        if (::linkat(AT_FDCWD, self, m_privateFd, NewName, AT_SYMLINK_FOLLOW) != 0)
            throw FileFailure(Step::Replace, errno);
        m_named = true;
    }
    // Nobody but root can write the private folder; the check costs nothing.
    if (const int check = checkName(m_privateFd, NewName, written); check != NameStands)
        throw FileFailure(Step::Replace, check > 0 ? check : 0, "its new version was replaced");
    putInPlace(written);
    closeIfOpen(m_fd);
    closeIfOpen(m_privateFd);
    // The empty folder goes; should it not, the new version is in place all the same, and what
    // is left is told (the next run's sweep takes it, since its lock is gone with its
    // descriptor).
    Leftover left;
    if (::unlinkat(m_folderFd, m_private.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        m_private.clear();
    else
        left = {m_private, m_keptError != 0 ? m_keptError : errno};
    // The rename lasts through a power loss once the folder is synced. A folder that can only be
    // written and searched (0333) cannot be opened to be synced; and a failed sync of a folder
    // in which the new version already stands cannot make the run fail without taking back
    // what the user sees is done: both are passed over.
    const int folder = ::openat(m_folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    // Told once: the caller names it.
    m_private.clear();
    return left;
}

void ReplacementFile::putInPlace(const struct stat &written)
{
    // The new version takes the old one's place by an exchange of the two, so that should
    // anything but the new version have come to stand under its name in the meantime, the
    // exchange is undone and the old file stays. Where the file system cannot exchange, a plain
    // rename does, checked after.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const bool old = ::faccessat(m_folderFd, m_name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0;
        if (::renameat2(m_privateFd, NewName, m_folderFd, m_name.c_str(),
                        old ? RENAME_EXCHANGE : RENAME_NOREPLACE)
            == 0) {
            if (const int check = checkName(m_folderFd, m_name.c_str(), written);
                check != NameStands) {
                // Back as it was: the old file under its name, the stranger in the private
                // folder, which is removed with it. Should the undoing fail too, the stranger
                // stays where it is, and the failure says that the new version was replaced.
                // What cannot be looked at is taken for a stranger, and the failure says why.
                if (old)
                    ::renameat2(m_folderFd, m_name.c_str(), m_privateFd, NewName, RENAME_EXCHANGE);
                else
                    ::renameat(m_folderFd, m_name.c_str(), m_privateFd, NewName);
                throw FileFailure(Step::Replace, check > 0 ? check : 0,
                                  "its new version was replaced");
            }
            // What now stands in the private folder was the old version's name: a directory put
            // there meanwhile is given back its place, and the run fails.
            struct stat former = {};
            if (old && ::fstatat(m_privateFd, NewName, &former, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISDIR(former.st_mode)) {
                ::renameat2(m_folderFd, m_name.c_str(), m_privateFd, NewName, RENAME_EXCHANGE);
                throw FileFailure(Step::Replace, 0,
                                  "it was turned into a directory during the conversion");
            }
            // The old version, now in the private folder, goes with it; should it not, why is
            // kept for the folder that stays.
            m_named = old;
            if (old && ::unlinkat(m_privateFd, NewName, 0) == 0)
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
        if (::renameat(m_privateFd, NewName, m_folderFd, m_name.c_str()) != 0)
            throw FileFailure(Step::Replace, errno);
        m_named = false;
        if (const int check = checkName(m_folderFd, m_name.c_str(), written); check != NameStands)
            throw FileFailure(Step::Replace, check > 0 ? check : 0,
                              "it was replaced during the conversion");
        return;
    }
    throw FileFailure(Step::Replace, EBUSY);
}

std::string ReplacementFile::cancel() noexcept
{
    closeIfOpen(m_fd);
    std::string left;
    if (m_named && m_privateFd >= 0 && ::unlinkat(m_privateFd, NewName, 0) != 0
        && errno != ENOENT) {
        try {
            left = m_private + '/' + NewName;
        } catch (const std::bad_alloc &) {
            left = m_private; // the same length's room is not needed: it was made before
        }
    }
    m_named = false;
    closeIfOpen(m_privateFd);
    if (!m_private.empty() && m_folderFd >= 0
        && ::unlinkat(m_folderFd, m_private.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT
        && left.empty())
        left = m_private;
    m_private.clear();
    closeIfOpen(m_folderFd);
    return left;
}

void ReplacementFile::sweep(const std::string &target) noexcept
{
    // The names first: without memory for them, nothing is swept this time.
    std::string folderName;
    std::string prefix;
    try {
        folderName = directoryOf(target);
        prefix = privatePrefix(nameOf(target));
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
        if (!isPrivateFolderName(entry->d_name, prefix))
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
            && nameStandsFor(folderFd, entry->d_name, info) && isLeftPrivateFolder(fd, info)) {
            ::unlinkat(fd, NewName, 0);
            ::unlinkat(folderFd, entry->d_name, AT_REMOVEDIR);
        }
        ::close(fd);
    }
    ::closedir(folder);
}

} // namespace varomel::runtime

#include "runtime/files/PrivateFolder.h"

#include "runtime/files/FileChecks.h"
#include "runtime/files/FileFailure.h"
#include "runtime/files/ResultAccess.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace varomel::runtime {

namespace {

using Step = FileFailure::Step;

// Names taken by other runs (or swept away under our hands) are tried again, a bounded number
// of times.
constexpr int MostAttempts = 100;

// The private folder's name keeps at most this much of the target's, so that the name of any
// target up to the system's 255 bytes leaves room for the marker and the random part.
constexpr size_t MostKeptOfName = 200;

} // namespace

std::string randomLetters()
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

namespace {

// Whether name is that of a new version in a private folder of the letters given.
bool isNewVersionName(std::string_view name, std::string_view letters)
{
    const std::string_view base = NewVersionName;
    if (letters.size() != TemporaryRandomLength || !name.starts_with(base)
        || name.substr(base.size(), 1) != "-"
        || name.substr(base.size() + 1, letters.size()) != letters)
        return false;
    name.remove_prefix(base.size() + 1 + letters.size());
    return name.empty()
        || (name.size() > 1 && name[0] == '.'
            && std::all_of(name.begin() + 1, name.end(),
                           [](char c) { return c >= '0' && c <= '9'; }));
}

// Calls visit with the name of each entry of the folder open as fd, but "." and ".."; false
// where it cannot be listed.
template<class Visit> bool forEachEntry(int fd, Visit visit)
{
    const int listed = ::dup(fd);
    DIR *const folder = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!folder) {
        if (listed >= 0)
            ::close(listed);
        return false;
    }
    // The copy shares its place in the listing with fd, which may have been listed before.
    ::rewinddir(folder);
    while (const dirent *entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            visit(entry->d_name);
    }
    ::closedir(folder);
    return true;
}

// The name under which the file whose status is given stands in the folder parent, or nothing.
std::string entryFor(int parent, const struct stat &file)
{
    const int listed = ::openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return {};
    std::string found;
    bool room = true;
    forEachEntry(listed, [&](const char *name) {
        try {
            if (found.empty() && nameStandsFor(listed, name, file))
                found = name;
        } catch (const std::bad_alloc &) {
            room = false;
        }
    });
    ::close(listed);
    return room ? found : std::string();
}

// Removes the folder open as fd, empty, from parent: under name, or, where a co-user who may
// write parent renamed it, under the name it has there now, which name is then. Gives 0, the
// error that kept it, or MovedAway.
int removeFolder(int parent, int fd, std::string &name) noexcept
{
    struct stat own = {};
    if (::fstat(fd, &own) != 0)
        return errno;
    try {
        for (int attempt = 0; attempt < 3 && own.st_nlink > 0; ++attempt) {
            // Only our own goes: what another put under its name stays.
            if (!nameStandsFor(parent, name.c_str(), own)) {
                std::string found = entryFor(parent, own);
                if (found.empty())
                    break;
                name = std::move(found);
            }
            if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0)
                return 0;
            if (errno != ENOENT)
                return errno;
            if (::fstat(fd, &own) != 0)
                return errno;
        }
    } catch (const std::bad_alloc &) {
        return ENOMEM;
    }
    // A folder that somebody removed is gone, as it was to be.
    return own.st_nlink == 0 ? 0 : MovedAway;
}

} // namespace

std::string newVersionName(std::string_view letters, int number)
{
    std::string name = std::string(NewVersionName) + '-';
    name += letters;
    return number == 0 ? name : name + '.' + std::to_string(number);
}

std::string_view randomLettersOf(std::string_view folderName) noexcept
{
    return folderName.substr(folderName.size()
                             - std::min(folderName.size(), TemporaryRandomLength));
}

std::string putBackName(std::string_view name)
{
    return std::string(name.substr(0, MostKeptOfName)) + '.' + PutBackMarker + randomLetters();
}

std::string privatePrefix(std::string_view name)
{
    if (name.empty())
        return '.' + std::string(TemporaryMarker);
    return '.' + std::string(name.substr(0, MostKeptOfName)) + '.' + TemporaryMarker;
}

bool locksUnsupported(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL;
}

bool isLeftPrivateFolder(int fd, const struct stat &info, std::string_view letters)
{
    // A folder whose parent is setgid has the bit too: only the permission bits count.
    if (info.st_uid != ::geteuid() || (info.st_mode & 0777) != 0700)
        return false;
    bool onlyOurs = true;
    const bool listed = forEachEntry(fd, [&](const char *name) {
        struct stat inside = {};
        onlyOurs = onlyOurs && isNewVersionName(name, letters)
            && ::fstatat(fd, name, &inside, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(inside.st_mode);
    });
    return listed && onlyOurs;
}

void emptyLeftPrivateFolder(int fd, std::string_view letters) noexcept
{
    forEachEntry(fd, [fd, letters](const char *name) {
        if (isNewVersionName(name, letters))
            ::unlinkat(fd, name, 0);
    });
}

bool isPrivateFolderName(std::string_view entry, std::string_view prefix)
{
    return entry.size() == prefix.size() + TemporaryRandomLength && entry.starts_with(prefix)
        && std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

bool isAnyPrivateFolderName(std::string_view entry)
{
    const std::string_view marker = TemporaryMarker;
    if (entry.size() < 1 + marker.size() + TemporaryRandomLength || entry[0] != '.')
        return false;
    const size_t at = entry.size() - TemporaryRandomLength - marker.size();
    // A group's right after the dot; a target's after ".NAME.", NAME not empty.
    if (at != 1 && (at < 3 || entry[at - 1] != '.'))
        return false;
    return isPrivateFolderName(entry, entry.substr(0, at + marker.size()))
        && entry.substr(at, marker.size()) == marker;
}

PrivateFolder::PrivateFolder(const std::string &targetFolder, const std::string &prefix,
                             const EndingSignals &ending, std::optional<unsigned> umask)
    : m_signals(ending)
{
    // Only searching is needed: a folder of mode 0333 can be written in.
    m_parentFd = ::open(targetFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_parentFd < 0)
        throw FileFailure(Step::Create, errno);
    try {
        // Made whole, and known to the thread that takes the ending signals, before one is taken.
        const FolderChange change(m_signals);
        make(prefix, umask ? *umask : currentUmask());
        m_remembered
            = ending.remember([parent = m_parentFd, fd = m_fd, name = m_name, letters = m_letters] {
                  emptyLeftPrivateFolder(fd, letters);
                  std::string at = name;
                  removeFolder(parent, fd, at);
              });
    } catch (...) {
        remove();
        if (m_fd >= 0)
            ::close(std::exchange(m_fd, -1));
        ::close(std::exchange(m_parentFd, -1));
        throw;
    }
}

PrivateFolder::~PrivateFolder()
{
    remove();
    if (m_fd >= 0)
        ::close(m_fd);
    ::close(m_parentFd);
}

void PrivateFolder::make(const std::string &prefix, unsigned umask)
{
    for (int attempt = 0; attempt < MostAttempts; ++attempt) {
        std::string name = prefix + randomLetters();
        if (::mkdirat(m_parentFd, name.c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            throw FileFailure(Step::Create, errno);
        }
        // A umask that takes the owner's own bits would lock us out of it.
        if ((umask & 0700) != 0
            && ::fchmodat(m_parentFd, name.c_str(), 0700, AT_SYMLINK_NOFOLLOW) != 0
            && errno != ENOENT)
            throw FileFailure(Step::Create, errno);
        // Between its making and its lock, a sweep may take the empty folder, or a co-user
        // rename another one there: only our own, locked and still under its name, will do.
        int fd
            = ::openat(m_parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
                continue;
            const int error = errno;
            ::unlinkat(m_parentFd, name.c_str(), AT_REMOVEDIR);
            throw FileFailure(Step::Create, error);
        }
        struct stat info = {};
        const int check = ::fstat(fd, &info) != 0 ? errno
            : info.st_uid != ::geteuid()          ? NameTaken
                                                  : checkName(m_parentFd, name.c_str(), info);
        if (check != NameStands) {
            ::close(fd);
            if (check == NameTaken)
                continue;
            // The folder just made cannot be looked at: it goes, if it is still empty.
            ::unlinkat(m_parentFd, name.c_str(), AT_REMOVEDIR);
            throw FileFailure(Step::Create, check);
        }
        // Locked, so that no sweep takes it while the run lives; where the file system has no
        // locks, unlocked, as every run there is.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && !locksUnsupported(errno)) {
            // Another run's sweep holds it for the moment: ours, and empty, so it goes.
            const int error = errno;
            ::close(fd);
            ::unlinkat(m_parentFd, name.c_str(), AT_REMOVEDIR);
            if (error != EWOULDBLOCK && error != EINTR)
                throw FileFailure(Step::Create, error);
            continue;
        }
        m_letters = randomLettersOf(name);
        m_name = std::move(name);
        m_fd = fd;
        return;
    }
    throw FileFailure(Step::Create, EEXIST);
}

bool PrivateFolder::passesAccessLists() noexcept
{
    if (!m_passesAccessLists) {
        const bool none = ::fgetxattr(m_fd, "system.posix_acl_default", nullptr, 0) < 0
            && (errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP);
        m_passesAccessLists = !none;
    }
    return *m_passesAccessLists;
}

std::string PrivateFolder::newVersionName()
{
    return runtime::newVersionName(m_letters, m_names++);
}

int PrivateFolder::remove() noexcept
{
    // Gone whole: an ending signal that comes meanwhile waits for the folder's removal.
    const FolderChange change(m_signals);
    m_remembered = {};
    if (m_name.empty())
        return 0;
    // Its lock stays with its descriptor until the end: a sweep that finds it meanwhile leaves
    // it to us.
    const int error = removeFolder(m_parentFd, m_fd, m_name);
    if (error == 0)
        m_name.clear();
    return error;
}

std::string PrivateFolder::presentPath() const
{
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    char path[PATH_MAX];
    const ssize_t length = m_fd >= 0 ? ::readlink(self.c_str(), path, sizeof path) : -1;
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path || path[0] != '/')
        return {};
    return {path, static_cast<size_t>(length)};
}

int PrivateFolder::syncParent() const noexcept
{
    const int folder = ::openat(m_parentFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        const int error = errno;
        // Written and searched, but not read (0333): its file system, through our own folder's
        // descriptor, which is on it.
        if (error != EACCES || m_fd < 0)
            return error;
        return ::syncfs(m_fd) == 0 ? 0 : errno;
    }
    int error = 0;
    while (::fsync(folder) != 0 && (error = errno) == EINTR)
        error = 0;
    ::close(folder);
    return error;
}

LeftUndone PrivateFolder::finish(int keptError)
{
    LeftUndone left;
    if (const int error = remove(); error != 0) {
        left.folder = name();
        left.folderError = keptError != 0 && error != MovedAway ? keptError : error;
        if (error == MovedAway)
            left.movedTo = presentPath();
    }
    left.syncError = syncParent();
    return left;
}

} // namespace varomel::runtime

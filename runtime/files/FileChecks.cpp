/*
 * Looks at files through stat calls and turns what it finds into an answer or a FileFailure. The
 * looks by name compare device and inode with a file the caller already has, and their descriptor
 * forms fetch that identity with fstat first. The require functions judge a path without opening
 * it, while openRegular judges the descriptor after the open, because a path can change between a
 * look and an open. Both blockingAgain forms close their descriptor before they throw, whereas
 * duplicateDescriptor leaves the one it was given open.
 */
#include "runtime/files/FileChecks.h"

#include "runtime/Paths.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace varomel::runtime {

const char *notRegularReason(mode_t mode) noexcept
{
    if (S_ISREG(mode))
        return nullptr;
    return S_ISDIR(mode) ? "it is a directory" : "it is not a regular file";
}

// A stat that fails for another reason, such as a folder that may not be searched, gives nothing
// too.
std::optional<struct stat> statOf(const std::string &path) noexcept
{
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return info;
}

int checkName(int dirFd, const char *name, const struct stat &file) noexcept
{
    struct stat named = {};
    // A missing name or folder answers the question, so it is NameTaken. Other errors are returned
    // as errno, which is positive and so cannot be mistaken for 0 or -1.
    if (::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || errno == ENOTDIR ? NameTaken : errno;
    return sameFile(named, file) ? NameStands : NameTaken;
}

int checkName(int dirFd, const char *name, int fd) noexcept
{
    struct stat open = {};
    if (::fstat(fd, &open) != 0)
        return errno;
    return checkName(dirFd, name, open);
}

bool nameStandsFor(int dirFd, const char *name, const struct stat &file) noexcept
{
    struct stat named = {};
    return ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(named, file);
}

bool nameStandsFor(int dirFd, const char *name, int fd) noexcept
{
    struct stat open = {};
    return ::fstat(fd, &open) == 0 && nameStandsFor(dirFd, name, open);
}

bool isOwnRegularFile(int dirFd, const char *name) noexcept
{
    struct stat info = {};
    return ::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)
        && info.st_uid == ::geteuid();
}

std::optional<struct stat> requireRegularOrAbsent(FileFailure::Step step, const std::string &path)
{
    const auto info = statOf(path);
    if (info && !S_ISREG(info->st_mode))
        throw FileFailure(step, 0, notRegularReason(info->st_mode));
    return info;
}

void requireOwnOrAbsent(const std::string &path)
{
    requireRegularOrAbsent(FileFailure::Step::Create, path);
    struct stat named = {};
    // lstat sees a link as a link, so the owner of its target does not matter here.
    if (::lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) && named.st_uid != ::geteuid())
        throw FileFailure(FileFailure::Step::Create, 0, "it is another user's");
}

void requireReplaceable(const std::string &path)
{
    if (!requireRegularOrAbsent(FileFailure::Step::Create, path))
        return;
    struct stat named = {};
    const bool link = ::lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode);
    // Replacing a link changes an entry of its folder, which takes write and search permission
    // there.
    const std::string asked = link ? directoryOf(path) : path;
    if (::access(asked.c_str(), link ? W_OK | X_OK : W_OK) != 0)
        throw FileFailure(FileFailure::Step::Replace, errno);
}

bool writeAll(int fd, const char *data, size_t size) noexcept
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so the caller would report a stale one.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        // After a short write the rest follows: of 100 bytes with 60 taken, the next turn offers
        // 40.
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int blockingAgain(int fd, FileFailure::Step step)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) {
        const int error = errno;
        ::close(fd);
        throw FileFailure(step, error);
    }
    return blockingAgain(fd, step, flags);
}

int blockingAgain(int fd, FileFailure::Step step, int openFlags)
{
    // F_SETFL replaces the status flags as a whole, so openFlags must carry the others, such as
    // O_APPEND, or they are lost.
    if (::fcntl(fd, F_SETFL, openFlags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        throw FileFailure(step, error);
    }
    return fd;
}

int openRegular(FileFailure::Step step, const std::string &path, int flags, mode_t permissions,
                struct stat *opened)
{
    const int opening = flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    const int fd = ::open(path.c_str(), opening, permissions);
    if (fd < 0) {
        // Kept before statOf, whose own failure would overwrite errno.
        const int error = errno;
        // A socket or a device that cannot be opened is still not a file to convert.
        if (const auto info = statOf(path); info && !S_ISREG(info->st_mode))
            throw FileFailure(step, 0, notRegularReason(info->st_mode));
        throw FileFailure(step, error);
    }
    // A file that cannot be looked at fails with its own reason, not as one of another type.
    struct stat info = {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        throw FileFailure(step, error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        throw FileFailure(step, 0, notRegularReason(info.st_mode));
    }
    if (opened)
        *opened = info;
    return blockingAgain(fd, step, opening);
}

int duplicateDescriptor(int fd, FileFailure::Step step)
{
    // The copy shares its file offset with fd, but closing one leaves the other open.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        throw FileFailure(step, errno);
    return copy;
}

} // namespace varomel::runtime

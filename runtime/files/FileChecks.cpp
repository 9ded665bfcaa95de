#include "runtime/files/FileChecks.h"

#include <fcntl.h>
#include <unistd.h>

namespace varomel::runtime {

const char *notRegularReason(mode_t mode) noexcept
{
    if (S_ISREG(mode))
        return nullptr;
    return S_ISDIR(mode) ? "it is a directory" : "it is not a regular file";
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

} // namespace varomel::runtime

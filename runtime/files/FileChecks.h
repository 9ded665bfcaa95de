// Whether a file is one to read or write, and whether a name still stands for a file the
// program holds open: each told in one place.
#pragma once

#include <sys/stat.h>

namespace varomel::runtime {

// Why a file of this type is not read or written, or nullptr for a regular file.
const char *notRegularReason(mode_t mode) noexcept;

// One file: the same device and the same inode, since two file systems can have an inode of
// the same number.
inline bool sameFile(const struct stat &a, const struct stat &b) noexcept
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True while the name, in the folder dirFd (AT_FDCWD for the current one) and not followed
// through a link, stands for the file itself. Whoever may write the folder can put another
// file or a link under any name in it.
bool nameStandsFor(int dirFd, const char *name, const struct stat &file) noexcept;
bool nameStandsFor(int dirFd, const char *name, int fd) noexcept;

// A regular file of this user's, not a link, in the folder dirFd.
bool isOwnRegularFile(int dirFd, const char *name) noexcept;

} // namespace varomel::runtime

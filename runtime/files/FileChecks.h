// Whether a file is one to read or write, and whether a name still stands for a file the
// program holds open: each told in one place, and the checked opening of a regular file.
#pragma once

#include "runtime/files/FileFailure.h"

#include <optional>
#include <string>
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

// What stands under a name, through links; nothing when the name stands for nothing.
std::optional<struct stat> statOf(const std::string &path) noexcept;

// True while the name, in the folder dirFd (AT_FDCWD for the current one) and not followed
// through a link, stands for the file itself. Whoever may write the folder can put another
// file or a link under any name in it.
bool nameStandsFor(int dirFd, const char *name, const struct stat &file) noexcept;
bool nameStandsFor(int dirFd, const char *name, int fd) noexcept;

// The same asked so that a failure to look is told apart: NameStands, NameTaken (another file,
// a link, or nothing stands under the name), or the error number of the look that failed.
inline constexpr int NameStands = 0;
inline constexpr int NameTaken = -1;
int checkName(int dirFd, const char *name, const struct stat &file) noexcept;
int checkName(int dirFd, const char *name, int fd) noexcept;

// A regular file of this user's, not a link, in the folder dirFd.
bool isOwnRegularFile(int dirFd, const char *name) noexcept;

// Refuses an existing path that is not a regular file, looking through links; what stands
// there, or nothing. Throws FileFailure (step).
std::optional<struct stat> requireRegularOrAbsent(FileFailure::Step step, const std::string &path);

// Refuses a name under which the run's own file cannot be made: what is not a regular file
// (through links), and another user's regular file, which is theirs. Throws FileFailure (Create).
void requireOwnOrAbsent(const std::string &path);

// Refuses a file that may not be replaced: one that is not a regular file (through links), and a
// regular file the user may not write. A link that stands under the name is replaced, not
// written through, so whether it may be is the folder's to say, not its target's. Throws
// FileFailure (Create or Replace).
void requireReplaceable(const std::string &path);

// Opens a path with flags and makes sure that what was opened is a regular file. The opening
// does not block (a FIFO with no other end must not hang the program); the descriptor given
// back does; what the file was found to be is given in opened where asked. Throws FileFailure
// (step).
int openRegular(FileFailure::Step step, const std::string &path, int flags,
                mode_t permissions = 0666, struct stat *opened = nullptr);

// A duplicate of a descriptor, to be closed as a file is. Throws FileFailure (step).
int duplicateDescriptor(int fd, FileFailure::Step step);

// Writes all the bytes, again where a signal cut a write short; false with errno set when the
// system takes fewer (a full disk shows so).
bool writeAll(int fd, const char *data, size_t size) noexcept;

// Makes a descriptor opened without blocking block again for its reads and writes; closes it
// and throws FileFailure (step) where that fails.
int blockingAgain(int fd, FileFailure::Step step);
// The same for a descriptor just opened with openFlags, whose status flags are those.
int blockingAgain(int fd, FileFailure::Step step, int openFlags);

} // namespace varomel::runtime

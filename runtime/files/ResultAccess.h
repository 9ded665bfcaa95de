// Who may read a result. The codes give the input's digits back, so for every user, being able
// to read the result implies being able to read the input: across a folder whose group new
// files take (setgid), an old result in another group, access control lists on the input or
// on the old result, and a folder's default list.
#pragma once

#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace varomel::runtime {

// What decides who may read a file.
struct FileAccess
{
    uid_t owner = 0;
    gid_t group = 0;
    // The permission bits (0777 at most). With an access control list, the group's bits are
    // what the owning group is granted through the list's mask, not the mask itself.
    unsigned mode = 0;
    // The least that any user, and any group, named in an access control list is granted
    // through its mask; 7 where the list names none.
    unsigned namedUsers = 7;
    unsigned namedGroups = 7;
    // Whether the owner can reach the file: every folder on its path searchable by them. Root
    // hands a result only to an owner who can.
    bool ownerReaches = true;

    friend bool operator==(const FileAccess &, const FileAccess &) = default;
};

// Whether the user, whose group is given, may search every folder from the root to folder
// (which must be absolute and free of links). The user's other groups are not known here, so
// a folder searchable by its group only counts where that is the user's own group: the answer
// errs towards no.
bool reachableBy(uid_t user, gid_t group, const std::string &folder) noexcept;

// The facts behind a result's access.
struct ResultFacts
{
    // The input; nothing for a stream (a pipe or a terminal), which lends the result none of
    // its own.
    std::optional<FileAccess> input;
    // The new version as the system made it: its owner is the user who converts, its group the
    // folder's where new files take it (setgid), and the user's otherwise.
    FileAccess created;
    // The old result under the name, where it is a regular file and not a link.
    std::optional<FileAccess> oldResult;
    uid_t effectiveUser = 0;
    unsigned umask = 022;
};

// The result's owner, group and permission bits. It carries no access control list: one
// inherited from the folder's default list is dropped, and so is the old result's.
struct ResultAccess
{
    uid_t owner = 0;
    gid_t group = 0;
    unsigned mode = 0;

    friend bool operator==(const ResultAccess &, const ResultAccess &) = default;
};

ResultAccess resultAccess(const ResultFacts &facts) noexcept;

// The access of the open file fd, its access control list read through the C library's
// extended attributes; nothing when fd is not a regular file. Where the file cannot be looked
// at, or its list cannot be read (but for a file system without lists), error is the reason's
// error number: what the list grants is then not known, and the caller must not guess.
std::optional<FileAccess> fileAccess(int fd, int &error) noexcept;
// The mode and list of a path, not followed through a link; a list that cannot be read grants
// nothing through its named entries. The second takes the mode from what fstatat gave for the
// name (AT_SYMLINK_NOFOLLOW).
std::optional<FileAccess> fileAccess(int dirFd, const char *name) noexcept;
std::optional<FileAccess> fileAccess(int dirFd, const char *name, const struct stat &info) noexcept;

// The access of an input open as fd, read from the file at path (empty for a stream): as
// fileAccess gives it, and for root, whether its owner reaches the folder of path, where the
// result goes (asked only where the effective user given is root). A pipe's or a terminal's
// permissions say nothing of who may read what comes through: nothing for them. Where the
// caller looked at the open file already (opened), that look is taken.
std::optional<FileAccess> inputAccess(int fd, const std::string &path, int &error,
                                      uid_t effectiveUser, const struct stat *opened = nullptr);

// Reads an access control list in the system's form (system.posix_acl_access) into access,
// whose mode is the file's; false when the bytes are not such a list.
bool applyAccessControlList(const unsigned char *bytes, size_t size, FileAccess &access) noexcept;

// Takes from the open file the access control list it may have inherited, so that only its
// permission bits decide; false with errno set when the system refuses.
bool dropAccessControlList(int fd) noexcept;

// The process's umask, read without changing it (which would race with other threads).
unsigned currentUmask() noexcept;

} // namespace varomel::runtime

#include "runtime/files/ResultAccess.h"

#include "runtime/Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace varomel::runtime {

namespace {

constexpr char AccessListAttribute[] = "system.posix_acl_access";

// The system's form of an access control list: a version, then entries of a tag, the
// permissions and an id (little-endian, as Linux keeps them).
constexpr unsigned AccessListVersion = 2;
constexpr unsigned TagUserObject = 0x01;
constexpr unsigned TagUser = 0x02;
constexpr unsigned TagGroupObject = 0x04;
constexpr unsigned TagGroup = 0x08;
constexpr unsigned TagMask = 0x10;
constexpr unsigned TagOther = 0x20;
constexpr size_t HeaderSize = 4;
constexpr size_t EntrySize = 8;

unsigned littleEndian(const unsigned char *bytes, size_t count)
{
    unsigned value = 0;
    for (size_t i = count; i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}

FileAccess accessOf(const struct stat &info)
{
    FileAccess access;
    access.owner = info.st_uid;
    access.group = info.st_gid;
    access.mode = info.st_mode & 0777;
    return access;
}

// Reads the list into access; 0, or the error number of a failed read. No list (or a file
// system without them) leaves the bits to say it all. A list too long for the buffer names more
// than a hundred users, and one that cannot be made out is not understood: granting the group
// and others nothing through them is safe.
template<class GetList> int readList(FileAccess &access, GetList getList)
{
    unsigned char bytes[4096];
    ssize_t size = getList(bytes, sizeof bytes);
    while (size < 0 && errno == EINTR)
        size = getList(bytes, sizeof bytes);
    if (size < 0) {
        const int error = errno;
        if (error == ENODATA || error == ENOTSUP || error == EOPNOTSUPP)
            return 0;
        access.namedUsers = access.namedGroups = 0;
        return error == ERANGE ? 0 : error;
    }
    if (!applyAccessControlList(bytes, static_cast<size_t>(size), access))
        access.namedUsers = access.namedGroups = 0;
    return 0;
}

} // namespace

ResultAccess resultAccess(const ResultFacts &facts) noexcept
{
    ResultAccess result {facts.created.owner, facts.created.group, 0666 & ~facts.umask};
    if (facts.oldResult) {
        // The old version's bits, where the old one could tell them: its owning group's own
        // bits, never its list's mask.
        result.mode = facts.oldResult->mode;
        // Only root may give a file away, and only to root or to the input's owner, who may
        // read the input anyway.
        const uid_t oldOwner = facts.oldResult->owner;
        if (facts.effectiveUser == 0
            && (oldOwner == 0
                || (facts.input && oldOwner == facts.input->owner && facts.input->ownerReaches))) {
            result.owner = oldOwner;
            result.group = facts.oldResult->group;
        }
    }
    if (!facts.input)
        return result;
    const FileAccess &input = *facts.input;
    const unsigned inputGroup = input.mode >> 3 & 7;
    const unsigned inputOther = input.mode & 7;
    const unsigned named = input.namedUsers & input.namedGroups;
    unsigned group = 0;
    unsigned other = 0;
    if (result.group == input.group) {
        // The result's group is the input's: its members read both through the group's bits,
        // unless a list names one of them; everyone else through the others' bits, or through
        // a named user's or group's entry.
        group = inputGroup & input.namedUsers;
        other = inputOther & named;
    } else {
        // Another group: any of its members, and any other user, may read the input through
        // the group's bits, the others' or a named entry, so only what all of them grant.
        group = other = inputGroup & inputOther & named;
    }
    result.mode &= 0700 | group << 3 | other;
    return result;
}

bool applyAccessControlList(const unsigned char *bytes, size_t size, FileAccess &access) noexcept
{
    if (size < HeaderSize || (size - HeaderSize) % EntrySize != 0
        || littleEndian(bytes, 4) != AccessListVersion)
        return false;
    unsigned groupObject = access.mode >> 3 & 7;
    unsigned mask = 7;
    unsigned namedUsers = 7;
    unsigned namedGroups = 7;
    bool anyUser = false;
    bool anyGroup = false;
    for (size_t at = HeaderSize; at < size; at += EntrySize) {
        const unsigned tag = littleEndian(bytes + at, 2);
        const unsigned permissions = littleEndian(bytes + at + 2, 2) & 7;
        switch (tag) {
        case TagUser:
            namedUsers &= permissions;
            anyUser = true;
            break;
        case TagGroup:
            namedGroups &= permissions;
            anyGroup = true;
            break;
        case TagGroupObject:
            groupObject = permissions;
            break;
        case TagMask:
            mask = permissions;
            break;
        case TagUserObject:
        case TagOther:
            // The same as the permission bits show.
            break;
        default:
            return false;
        }
    }
    access.mode = (access.mode & 0707) | (groupObject & mask) << 3;
    // Where none is named, the least is everything, as without a list.
    access.namedUsers = anyUser ? namedUsers & mask : 7;
    access.namedGroups = anyGroup ? namedGroups & mask : 7;
    return true;
}

namespace {

std::optional<FileAccess> fileAccess(int fd, const struct stat &info, int &error) noexcept
{
    error = 0;
    if (!S_ISREG(info.st_mode))
        return std::nullopt;
    FileAccess access = accessOf(info);
    error = readList(access, [&](unsigned char *bytes, size_t size) {
        return ::fgetxattr(fd, AccessListAttribute, bytes, size);
    });
    return access;
}

} // namespace

std::optional<FileAccess> fileAccess(int fd, int &error) noexcept
{
    struct stat info = {};
    if (::fstat(fd, &info) != 0) {
        error = errno;
        return std::nullopt;
    }
    return fileAccess(fd, info, error);
}

std::optional<FileAccess> fileAccess(int dirFd, const char *name) noexcept
{
    struct stat info = {};
    if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return fileAccess(dirFd, name, info);
}

std::optional<FileAccess> fileAccess(int dirFd, const char *name, const struct stat &info) noexcept
{
    if (!S_ISREG(info.st_mode))
        return std::nullopt;
    FileAccess access = accessOf(info);
    // The list is read through the folder's descriptor, which may be one that can only be
    // searched.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d/", dirFd);
    try {
        std::string full = dirFd == AT_FDCWD ? std::string() : std::string(path);
        full += name;
        readList(access, [&](unsigned char *bytes, size_t size) {
            return ::lgetxattr(full.c_str(), AccessListAttribute, bytes, size);
        });
    } catch (const std::bad_alloc &) {
        // The list unread grants nothing through its named entries.
        access.namedUsers = access.namedGroups = 0;
    }
    return access;
}

bool reachableBy(uid_t user, gid_t group, const std::string &folder) noexcept
{
    if (user == 0)
        return true;
    std::string at;
    try {
        at = folder;
    } catch (const std::bad_alloc &) {
        return false;
    }
    for (;;) {
        struct stat info = {};
        if (::stat(at.empty() ? "/" : at.c_str(), &info) != 0)
            return false;
        const bool searchable = info.st_uid == user ? (info.st_mode & S_IXUSR) != 0
            : info.st_gid == group                  ? (info.st_mode & S_IXGRP) != 0
                                                    : (info.st_mode & S_IXOTH) != 0;
        if (!searchable)
            return false;
        if (at.empty() || at == "/")
            return true;
        at.resize(at.rfind('/'));
    }
}

bool dropAccessControlList(int fd) noexcept
{
    if (::fremovexattr(fd, AccessListAttribute) == 0)
        return true;
    // No list to drop, or a file system that has none.
    return errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP;
}

unsigned currentUmask() noexcept
{
    if (std::FILE *status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return mask;
    }
    // Without /proc: the only other way, which changes it for a moment.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

std::optional<FileAccess> inputAccess(int fd, const std::string &path, int &error,
                                      uid_t effectiveUser, const struct stat *opened)
{
    std::optional<FileAccess> access
        = opened ? fileAccess(fd, *opened, error) : fileAccess(fd, error);
    // Only root hands results on, and root reaches everything.
    if (error == 0 && access && effectiveUser == 0 && access->owner != 0 && !path.empty()) {
        // The owner's own group is the one the account names; none where it cannot be told.
        const passwd *account = ::getpwuid(access->owner);
        const gid_t group = account ? account->pw_gid : static_cast<gid_t>(-1);
        char *real = ::realpath(directoryOf(path).c_str(), nullptr);
        access->ownerReaches = real && reachableBy(access->owner, group, real);
        ::free(real);
    }
    return access;
}

} // namespace varomel::runtime

#include "runtime/files/OutputDevice.h"

#include "runtime/Paths.h"
#include "runtime/files/FileChecks.h"
#include "runtime/files/FileFailure.h"
#include "runtime/files/RunFacts.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace varomel::runtime {

namespace {

using Step = FileFailure::Step;

bool isOwnOrRoots(const struct stat &info)
{
    return info.st_uid == ::geteuid() || info.st_uid == 0;
}

bool isDeviceOrFifo(mode_t mode)
{
    return S_ISCHR(mode) || S_ISFIFO(mode);
}

[[noreturn]] void refuseAnotherUsers()
{
    throw FileFailure(Step::Create, 0, "it is not a regular file, and it is another user's");
}

// The parts of a path, in order, without empty ones and ".".
std::vector<std::string> partsOf(std::string_view path)
{
    std::vector<std::string> parts;
    for (size_t start = 0; start <= path.size();) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos)
            slash = path.size();
        const std::string_view part = path.substr(start, slash - start);
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
        start = slash + 1;
    }
    return parts;
}

// The number, where path is /proc/PID/fd/N or /proc/PID/task/TID/fd/N of this very process.
int ownDescriptorAt(std::string_view path, pid_t self)
{
    const std::string ownFolder = "/proc/" + std::to_string(self) + '/';
    if (!path.starts_with(ownFolder))
        return -1;
    path.remove_prefix(ownFolder.size());
    if (path.starts_with("task/")) {
        const size_t slash = path.find('/', 5);
        if (slash == std::string_view::npos)
            return -1;
        path.remove_prefix(slash + 1);
    }
    if (!path.starts_with("fd/"))
        return -1;
    const std::string_view digits = path.substr(3);
    if (digits.empty() || digits.size() > 9
        || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::stoi(std::string(digits));
}

// The types of file system that are the system's own, as /proc/self/mountinfo names them.
bool isSystemType(std::string_view type)
{
    for (const std::string_view system :
         {"devtmpfs", "proc", "sysfs", "devpts", "securityfs", "cgroup", "cgroup2", "debugfs",
          "tracefs", "configfs", "pstore", "efivarfs", "bpf", "mqueue", "fusectl", "binfmt_misc"}) {
        if (type == system)
            return true;
    }
    return false;
}

} // namespace

int descriptorNamed(std::string_view path) noexcept
{
    if (path == "/dev/stdout")
        return 1;
    if (path == "/dev/stderr")
        return 2;
    std::string_view digits;
    for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (path.starts_with(prefix))
            digits = path.substr(prefix.size());
    }
    if (digits.empty() || digits.size() > 9)
        return -1;
    int fd = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9')
            return -1;
        fd = fd * 10 + (digit - '0');
    }
    return fd;
}

OutputName resolveOutputName(const std::string &path, RunFacts &facts)
{
    OutputName name;
    std::string at;
    if (!path.starts_with('/')) {
        at = facts.currentDirectory();
        if (at == "/")
            at.clear();
    }
    std::vector<std::string> left = partsOf(path);
    std::reverse(left.begin(), left.end());
    // The name looked at last, and what it was: where the walk ends on it, no link and no
    // name, nothing more need be looked at.
    struct Looked
    {
        std::string path;
        bool there = false;
        mode_t mode = 0;
    } last;
    for (int links = 0; !left.empty();) {
        const std::string part = std::move(left.back());
        left.pop_back();
        if (part == "..") {
            at.resize(at.empty() ? 0 : at.rfind('/'));
            continue;
        }
        const std::string next = at + "/" += part;
        // The system's name of one of this process's descriptors: what it leads to is that
        // descriptor, whatever file it is.
        if (left.empty()) {
            if (const int fd = ownDescriptorAt(next, facts.processId()); fd >= 0) {
                name.kind = OutputKind::Descriptor;
                name.descriptor = fd;
                name.resolved = next;
                return name;
            }
        }
        struct stat named = {};
        const bool there = ::lstat(next.c_str(), &named) == 0;
        if (!there || !S_ISLNK(named.st_mode) || ++links > 40) {
            // What is not there, or is no link, is taken as it stands; the opening tells the rest.
            at = next;
            last = {at, there && !S_ISLNK(named.st_mode), named.st_mode};
            continue;
        }
        if (!isOwnOrRoots(named))
            name.othersLink = true;
        std::string link(static_cast<size_t>(named.st_size > 0 ? named.st_size : 4096) + 1, '\0');
        const ssize_t length = ::readlink(next.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<size_t>(length) == link.size()) {
            at = next;
            continue;
        }
        link.resize(static_cast<size_t>(length));
        if (link.starts_with('/'))
            at.clear();
        std::vector<std::string> parts = partsOf(link);
        left.insert(left.end(), parts.rbegin(), parts.rend());
    }
    name.resolved = at.empty() ? "/" : at;
    if (!last.path.empty() && last.path == name.resolved && !S_ISLNK(last.mode)) {
        // Not there, or no link: what it leads to is what it was.
        name.kind = last.there && isDeviceOrFifo(last.mode) ? OutputKind::Device : OutputKind::File;
        return name;
    }
    const auto info = statOf(name.resolved);
    name.kind = info && isDeviceOrFifo(info->st_mode) ? OutputKind::Device : OutputKind::File;
    return name;
}

namespace {

// Refuses a descriptor that is not open for writing.
void requireOpenForWriting(int descriptor)
{
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0)
        throw FileFailure(Step::Write, errno);
    if ((flags & O_ACCMODE) == O_RDONLY)
        throw FileFailure(Step::Write, 0, "it is open only for reading");
}

} // namespace

int openNamedDescriptor(const OutputName &name)
{
    requireOpenForWriting(name.descriptor);
    const int fd = ::fcntl(name.descriptor, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        throw FileFailure(Step::Write, errno);
    return fd;
}

int openOutputDevice(const OutputName &name)
{
    // Every link on the whole way was looked at; the last name is opened without following
    // one, so that a link put there meanwhile is not followed either.
    if (name.othersLink)
        refuseAnotherUsers();
    // Without blocking: a FIFO that nobody reads fails at once instead of waiting.
    const int fd
        = ::open(name.resolved.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENXIO)
            throw FileFailure(Step::Write, 0, "no program is reading it");
        throw FileFailure(Step::Write, errno);
    }
    // What was opened is looked at again: the name may have been given to another file since.
    struct stat opened = {};
    if (::fstat(fd, &opened) != 0) {
        const int error = errno;
        ::close(fd);
        throw FileFailure(Step::Write, error);
    }
    if (!isDeviceOrFifo(opened.st_mode) || !isOwnOrRoots(opened)) {
        ::close(fd);
        if (!isDeviceOrFifo(opened.st_mode))
            throw FileFailure(Step::Write, 0, "it was replaced while it was opened");
        refuseAnotherUsers();
    }
    return blockingAgain(fd, Step::Write);
}

namespace {

// What the file system's own type says: a system file system, certainly another, or nothing
// that tells (tmpfs, which devtmpfs shares its type with).
enum class TypeSays { System, Other, Unknown };

TypeSays typeOf(const struct statfs &system)
{
    // Their magic numbers, as linux/magic.h gives them.
    static constexpr unsigned long SystemTypes[]
        = {0x9fa0,     0x62656572, 0x1cd1,     0x73636673, 0x27e0eb,
           0x63677270, 0x64626720, 0x74726163, 0x62656570, 0x6165676c,
           0xde5e81e4, 0xcafe4a11, 0x19800202, 0x65735543, 0x42494e4d};
    const auto type = static_cast<unsigned long>(system.f_type);
    if (type == 0x01021994)
        return TypeSays::Unknown;
    for (const unsigned long systemType : SystemTypes) {
        if (type == systemType)
            return TypeSays::System;
    }
    return TypeSays::Other;
}

// The field after count spaces, up to the next space.
std::string_view fieldAt(std::string_view line, size_t start)
{
    const size_t end = line.find(' ', start);
    return line.substr(start, end == std::string_view::npos ? line.size() - start : end - start);
}

// Whether the mount table names the device's file system with a system type: "36 35 98:0 /
// /mnt rw,noatime master:1 - ext3 /dev/root rw", the device third and the type after " - ".
bool mountedAsSystem(dev_t device)
{
    std::FILE *mounts = std::fopen("/proc/self/mountinfo", "re");
    if (!mounts)
        return false;
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "%u:%u", major(device), minor(device));
    char text[4096];
    bool system = false;
    while (!system && std::fgets(text, sizeof text, mounts)) {
        const std::string_view line(text);
        const size_t first = line.find(' ');
        const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        const size_t dash = line.find(" - ");
        if (second == std::string_view::npos || dash == std::string_view::npos
            || fieldAt(line, second + 1) != wanted)
            continue;
        std::string_view type = fieldAt(line, dash + 3);
        if (!type.empty() && type.back() == '\n')
            type.remove_suffix(1);
        system = isSystemType(type);
    }
    std::fclose(mounts);
    return system;
}

} // namespace

std::optional<bool> onSystemFileSystem(const std::string &folder, dev_t device)
{
    struct statfs system = {};
    if (::statfs(folder.c_str(), &system) != 0)
        return std::nullopt;
    const TypeSays says = typeOf(system);
    return says == TypeSays::System || (says == TypeSays::Unknown && mountedAsSystem(device));
}

void refuseSystemFileSystem()
{
    throw FileFailure(Step::Replace, 0, "it is on a system file system");
}

void requireReplaceableFileSystem(const std::string &folder)
{
    struct stat info = {};
    if (::stat(folder.c_str(), &info) != 0)
        return;
    if (onSystemFileSystem(folder, info.st_dev).value_or(false))
        refuseSystemFileSystem();
}

void checkWrittenDirectly(const OutputName &name)
{
    struct stat info = {};
    switch (name.kind) {
    case OutputKind::StandardOutput:
    case OutputKind::File:
        return;
    case OutputKind::Descriptor:
        requireOpenForWriting(name.descriptor);
        return;
    case OutputKind::Device:
        if (name.othersLink)
            refuseAnotherUsers();
        if (::lstat(name.resolved.c_str(), &info) != 0)
            throw FileFailure(Step::Write, errno);
        if (!isOwnOrRoots(info))
            refuseAnotherUsers();
        return;
    }
}

int openWrittenDirectly(const OutputName &name)
{
    switch (name.kind) {
    case OutputKind::StandardOutput: {
        const int copy = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            throw FileFailure(FileFailure::Step::Write, errno);
        return copy;
    }
    case OutputKind::Descriptor:
        return openNamedDescriptor(name);
    case OutputKind::Device:
    case OutputKind::File:
        break;
    }
    return openOutputDevice(name);
}

} // namespace varomel::runtime

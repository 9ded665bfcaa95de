#include "runtime/files/OutputDevice.h"

#include "runtime/Paths.h"
#include "runtime/files/FileChecks.h"
#include "runtime/files/FileFailure.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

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

// The last name on the way from path through its links, each of which is the user's or
// root's.
std::string followOwnLinks(const std::string &path)
{
    std::string at = path;
    for (int links = 0;; ++links) {
        struct stat named = {};
        if (::lstat(at.c_str(), &named) != 0)
            throw FileFailure(Step::Write, errno);
        if (!S_ISLNK(named.st_mode))
            return at;
        if (!isOwnOrRoots(named))
            refuseAnotherUsers();
        if (links == 40)
            throw FileFailure(Step::Write, ELOOP);
        std::string link(static_cast<size_t>(named.st_size > 0 ? named.st_size : 4096) + 1, '\0');
        const ssize_t length = ::readlink(at.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<size_t>(length) == link.size())
            throw FileFailure(Step::Write, length < 0 ? errno : ENAMETOOLONG);
        link.resize(static_cast<size_t>(length));
        if (!link.starts_with('/'))
            link.insert(0, directoryOf(at) + '/');
        at = std::move(link);
    }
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

OutputKind kindOfOutput(const std::string &path) noexcept
{
    if (descriptorNamed(path) >= 0)
        return OutputKind::Descriptor;
    const auto info = statOf(path);
    return info && isDeviceOrFifo(info->st_mode) ? OutputKind::Device : OutputKind::File;
}

int openNamedDescriptor(const std::string &path)
{
    const int fd = ::fcntl(descriptorNamed(path), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        throw FileFailure(Step::Write, errno);
    return fd;
}

int openOutputDevice(const std::string &path)
{
    // The links are followed here, each looked at, and the last name is opened without
    // following one, so that a link put there meanwhile is not followed either.
    const std::string at = followOwnLinks(path);
    // Without blocking: a FIFO that nobody reads fails at once instead of waiting.
    const int fd = ::open(at.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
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

} // namespace varomel::runtime

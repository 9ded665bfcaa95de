#include "runtime/files/FileNames.h"

#include "runtime/Paths.h"
#include "runtime/files/FileChecks.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace varomel::runtime {

namespace {

// The name of a file as the directory that holds it knows it: the real path of the directory
// and the last part of the name.
std::string entryOf(const std::string &path)
{
    char *real = ::realpath(directoryOf(path).c_str(), nullptr);
    std::string directory = real ? std::string(real) : directoryOf(path);
    ::free(real);
    return directory + '/' + std::string(nameOf(path));
}

// The folder named in the folder at, never through a symbolic link: an open descriptor of it, or
// -1 with errno. It is opened only to be walked from, which needs no permission to read it.
int openFolderIn(int at, const std::string &name) noexcept
{
    int fd = -1;
    do
        fd = ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Why the name in the folder at could not be walked into, its opening having failed with error:
// a symbolic link, or what is not a folder, or the error itself.
FoldersMade stoppedBy(int at, const std::string &name, int error, std::string stoppedAt)
{
    FoldersMade stopped {std::nullopt, std::move(stoppedAt), false, error};
    struct stat status = {};
    if ((error == ELOOP || error == ENOTDIR)
        && ::fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        stopped.link = S_ISLNK(status.st_mode);
        stopped.error = 0;
    }
    return stopped;
}

// The part's folder in the folder at, made where it is not there and make says so: its
// descriptor; or why not.
int walkInto(int at, const std::string &part, bool make, int &error) noexcept
{
    int fd = openFolderIn(at, part);
    // Made with every permission that the umask leaves; one made meanwhile by another is as good.
    if (fd < 0 && errno == ENOENT && make) {
        if (::mkdirat(at, part.c_str(), 0777) != 0 && errno != EEXIST) {
            error = errno;
            return -1;
        }
        fd = openFolderIn(at, part);
    } else if (fd < 0 && errno == ENOENT && ::faccessat(at, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        // Not made, but looked at as its making would find the folder it would be made in.
        error = errno;
        return -1;
    }
    error = fd < 0 ? errno : 0;
    return fd;
}

} // namespace

FileIdentity identifyNames(const std::string &first, const std::string &second)
{
    // The second first: an output or a run's own file, which is often not there yet, and then
    // the first need not be looked at.
    const auto fileB = statOf(second);
    const auto fileA = fileB ? statOf(first) : std::nullopt;
    if (!fileA || !fileB || !sameFile(*fileA, *fileB))
        return FileIdentity::Different;
    struct stat nameA = {};
    struct stat nameB = {};
    if (::lstat(first.c_str(), &nameA) != 0 || ::lstat(second.c_str(), &nameB) != 0
        || S_ISLNK(nameA.st_mode) || S_ISLNK(nameB.st_mode))
        return FileIdentity::OtherName;
    if (fileA->st_nlink == 1 || entryOf(first) == entryOf(second))
        return FileIdentity::SameName;
    return FileIdentity::OtherName;
}

bool descriptorIsFile(int fd, const std::string &path) noexcept
{
    struct stat open = {};
    if (::fstat(fd, &open) != 0)
        return false;
    return descriptorIsFile(std::optional<struct stat>(open), path);
}

bool descriptorIsFile(const std::optional<struct stat> &open, const std::string &path) noexcept
{
    // The name is looked at only where the descriptor is a regular file at all.
    if (!open || !S_ISREG(open->st_mode))
        return false;
    const auto named = statOf(path);
    return named && sameFile(*open, *named);
}

std::string resolvedPath(const std::string &baseDirectory, const std::string &path)
{
    if (baseDirectory.empty() || path.starts_with('/'))
        return path;
    return baseDirectory + '/' + path;
}

OutputPlace NamesOnDisk::resolveOutput(const std::string &path)
{
    return {path, directoryOf(path), quotedPath(path),
            resolveOutputName(resolvedPath(m_baseDirectory, path), m_facts)};
}

FileIdentity NamesOnDisk::identify(const std::string &first, const std::string &second)
{
    return identifyNames(resolvedPath(m_baseDirectory, first),
                         resolvedPath(m_baseDirectory, second));
}

FolderLook NamesOnDisk::folderLook(const std::string &path)
{
    const std::string resolved = resolvedPath(m_baseDirectory, path);
    struct stat status = {};
    int looked = 0;
    do
        looked = ::stat(resolved.c_str(), &status);
    while (looked != 0 && errno == EINTR);
    if (looked != 0)
        return {std::nullopt, errno};
    if (!S_ISDIR(status.st_mode))
        return {};
    return {FolderIdentity {status.st_dev, status.st_ino}};
}

bool NamesOnDisk::descriptorIs(int fd, const std::string &path)
{
    return descriptorIsFile(m_facts.descriptorStatus(fd), resolvedPath(m_baseDirectory, path));
}

std::pair<bool, bool> NamesOnDisk::descriptorsAre(int first, int second, const std::string &path)
{
    const std::optional<struct stat> firstOpen = m_facts.descriptorStatus(first);
    const std::optional<struct stat> secondOpen = m_facts.descriptorStatus(second);
    const auto isFile
        = [](const std::optional<struct stat> &open) { return open && S_ISREG(open->st_mode); };
    // The name is looked at only where a descriptor is a regular file at all.
    if (!isFile(firstOpen) && !isFile(secondOpen))
        return {false, false};
    const auto named = statOf(resolvedPath(m_baseDirectory, path));
    const auto is = [&](const std::optional<struct stat> &open) {
        return isFile(open) && named && sameFile(*open, *named);
    };
    return {is(firstOpen), is(secondOpen)};
}

void NamesOnDisk::checkOutput(const OutputPlace &output)
{
    if (output.kind() != OutputKind::File) {
        try {
            checkWrittenDirectly(output.name);
        } catch (const FileFailure &failure) {
            throw failure.message(output.shown);
        }
        return;
    }
    const std::string target = resolvedPath(m_baseDirectory, output.path);
    const std::string folder = directoryOf(target);
    // The folder is taken first, opened to be locked: one that may be written but not read is
    // converted in without the lock.
    if (const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        ::close(fd);
    } else if (errno != EACCES) {
        throw FileFailure(FileFailure::Step::Lock, errno)
            .message("the folder " + quotedPath(absolutePath(output.folder)));
    }
    try {
        requireReplaceableFileSystem(folder);
    } catch (const FileFailure &failure) {
        throw failure.message(output.shown);
    }
    try {
        requireReplaceable(target);
        // The new version is made in the folder.
        if (::access(folder.c_str(), W_OK | X_OK) != 0)
            throw FileFailure(FileFailure::Step::Create, errno);
    } catch (const FileFailure &failure) {
        throw failure.message(output.shown, target, output.path);
    }
}

void NamesOnDisk::checkWorkFile(const std::string &path)
{
    const std::string target = resolvedPath(m_baseDirectory, path);
    try {
        requireOwnOrAbsent(target);
        if (::access(directoryOf(target).c_str(), W_OK | X_OK) != 0)
            throw FileFailure(FileFailure::Step::Create, errno);
    } catch (const FileFailure &failure) {
        throw failure.message(quotedPath(path), target, path);
    }
}

bool NamesOnDisk::isUpToDate(const std::string &input, const OutputPlace &output)
{
    if (output.kind() != OutputKind::File)
        return false;
    const auto in = statOf(resolvedPath(m_baseDirectory, input));
    const auto out = statOf(output.name.resolved);
    if (!in || !out || !S_ISREG(out->st_mode))
        return false;
    // A link under the output's name is replaced by a conversion, not written through: what it
    // leads to is not the output.
    struct stat named = {};
    if (::lstat(resolvedPath(m_baseDirectory, output.path).c_str(), &named) != 0
        || S_ISLNK(named.st_mode))
        return false;
    const auto time = [](const struct timespec &t) { return std::pair(t.tv_sec, t.tv_nsec); };
    return time(out->st_mtim) >= time(in->st_mtim);
}

FoldersMade NamesOnDisk::makeFolders(const std::string &base, const std::string &relativePath)
{
    return walkFolders(base, relativePath, true);
}

FoldersMade NamesOnDisk::lookAtFolders(const std::string &base, const std::string &relativePath)
{
    return walkFolders(base, relativePath, false);
}

FoldersMade NamesOnDisk::walkFolders(const std::string &base, const std::string &relativePath,
                                     bool make)
{
    const std::string resolved = resolvedPath(m_baseDirectory, base);
    int fd = -1;
    do
        fd = ::open(resolved.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return {std::nullopt, {}, false, errno};
    std::string walked;
    for (size_t from = 0; from < relativePath.size();) {
        const size_t slash = std::min(relativePath.find('/', from), relativePath.size());
        const std::string part = relativePath.substr(from, slash - from);
        walked = relativePath.substr(0, slash);
        from = slash + 1;
        int error = 0;
        const int next = walkInto(fd, part, make, error);
        if (next < 0) {
            FoldersMade stopped = stoppedBy(fd, part, error, walked);
            ::close(fd);
            return stopped;
        }
        ::close(fd);
        fd = next;
    }
    struct stat status = {};
    const int looked = ::fstat(fd, &status);
    const int error = errno;
    ::close(fd);
    if (looked != 0)
        return {std::nullopt, walked, false, error};
    return {FolderIdentity {status.st_dev, status.st_ino}, {}, false, 0};
}

} // namespace varomel::runtime

#include "runtime/files/FileNames.h"

#include "runtime/Paths.h"
#include "runtime/files/FileChecks.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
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

} // namespace

FileIdentity identifyNames(const std::string &first, const std::string &second)
{
    const auto fileA = statOf(first);
    const auto fileB = statOf(second);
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
    // The name is looked at only where the descriptor is a regular file at all.
    struct stat open = {};
    if (::fstat(fd, &open) != 0 || !S_ISREG(open.st_mode))
        return false;
    const auto named = statOf(path);
    return named && sameFile(open, *named);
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
            resolveOutputName(resolvedPath(m_baseDirectory, path))};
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
    return descriptorIsFile(fd, resolvedPath(m_baseDirectory, path));
}

} // namespace varomel::runtime

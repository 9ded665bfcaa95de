#include "runtime/files/FileNames.h"

#include "runtime/Paths.h"
#include "runtime/files/FileChecks.h"

#include <cstdlib>
#include <sys/stat.h>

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
    struct stat open = {};
    const auto named = statOf(path);
    return ::fstat(fd, &open) == 0 && S_ISREG(open.st_mode) && named && sameFile(open, *named);
}

} // namespace varomel::runtime

#include "runtime/files/FileFailure.h"

#include "runtime/Paths.h"

#include <cerrno>
#include <cstdlib>

namespace varomel::runtime {

namespace {

const char *verbOf(FileFailure::Step step)
{
    switch (step) {
    case FileFailure::Step::Open:
        return "open";
    case FileFailure::Step::Read:
        return "read";
    case FileFailure::Step::Create:
        return "create";
    case FileFailure::Step::Write:
        return "write";
    case FileFailure::Step::Replace:
        return "replace";
    case FileFailure::Step::Delete:
        return "delete";
    case FileFailure::Step::Lock:
        break;
    }
    return "lock";
}

// The real path of the folder that holds a file.
std::string realDirectoryOf(const std::string &path)
{
    char *real = ::realpath(directoryOf(path).c_str(), nullptr);
    if (!real)
        return directoryOf(path);
    std::string directory(real);
    std::free(real);
    return directory;
}

} // namespace

std::string FileFailure::reason() const
{
    return m_systemError != 0 ? systemReason(m_systemError) : m_reason;
}

RuntimeError FileFailure::message(const std::string &shown, const std::string &path) const
{
    std::string failed = std::string("cannot ") + verbOf(m_step) + ' ' + shown;
    if (m_step == Step::Create && !path.empty()
        && (m_systemError == EACCES || m_systemError == EPERM || m_systemError == EROFS))
        failed += " in " + quotedPath(realDirectoryOf(path));
    return {failed, reason(), m_systemError};
}

std::string besideTarget(const std::string &path, const std::string &name)
{
    const size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name;
}

RuntimeError privateFolderLeft(const std::string &path, const std::string &shown,
                               const std::string &folder, int error)
{
    return {"cannot delete " + quotedPath(besideTarget(path, folder)),
            systemReason(error) + "; the new " + shown + " is in place"};
}

} // namespace varomel::runtime

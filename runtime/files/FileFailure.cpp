/*
 * Words failures for the user. A FileFailure holds the step, a system error or a reason of its
 * own, and perhaps the name of a file left behind; message() joins these into a RuntimeError.
 * placedButUndone() covers the other case, where the output already stands in its place but
 * syncing its folder or deleting the private folder did not succeed. Both name leftovers through
 * besideTarget(), so they appear in the folder of the path they are given.
 */
#include "runtime/files/FileFailure.h"

#include "runtime/Paths.h"
#include "runtime/files/PrivateFolder.h"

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
    case FileFailure::Step::SetTimes:
        return "set the times of";
    // Lock leaves the switch for the return below, which also gives the function a result after
    // the switch.
    case FileFailure::Step::Lock:
        break;
    }
    return "lock";
}

// The real path of the folder that holds a file.
std::string realDirectoryOf(const std::string &path)
{
    // With a null buffer realpath allocates the result, which is freed here once copied. If it
    // fails, the folder is named as the path spells it.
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

RuntimeError FileFailure::message(const std::string &shown, const std::string &path,
                                  const std::string &given) const
{
    std::string failed = std::string("cannot ") + verbOf(m_step) + ' ' + shown;
    // For these errors the folder or its file system may be what refuses a new file, so the
    // message names it.
    if (m_step == Step::Create && !path.empty()
        && (m_systemError == EACCES || m_systemError == EPERM || m_systemError == EROFS))
        failed += " in " + quotedPath(realDirectoryOf(path));
    const RuntimeError error(failed, reason(), m_systemError);
    return m_left.empty() ? error
                          : error.leaving({besideTarget(given.empty() ? path : given, m_left)});
}

std::string besideTarget(const std::string &path, const std::string &name)
{
    const size_t slash = path.rfind('/');
    // The slash is kept: "out/a.txt" with "b" gives "out/b", and "a.txt" gives just "b".
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name;
}

RuntimeError placedButUndone(const std::string &path, const std::string &target,
                             const std::string &shown, const LeftUndone &left)
{
    const std::string folder
        = left.folder.empty() ? std::string() : besideTarget(path, left.folder);
    // The sync error comes first, and a folder that also stayed behind is added to it as a
    // leftover. No return here means success, so callers need something undone to report.
    if (left.syncError != 0) {
        // The folder as the user spelled it; the current one, which a bare name is in, by its
        // absolute path.
        const std::string synced = path.find('/') == std::string::npos
            ? absolutePath(directoryOf(target))
            : directoryOf(path);
        const RuntimeError error("cannot sync the folder " + quotedPath(synced),
                                 systemReason(left.syncError) + "; " + shown
                                     + " is in place but may not be on the disk",
                                 left.syncError);
        return left.folderError != 0 ? error.leaving({folder}) : error;
    }
    if (left.folderError != MovedAway) {
        return {"cannot delete " + quotedPath(folder),
                systemReason(left.folderError) + "; the new " + shown + " is in place"};
    }
    // Its name may be another's now: the output names it.
    const std::string where
        = left.movedTo.empty() ? std::string("away") : "to " + quotedPath(left.movedTo);
    return {"cannot delete the private folder of " + shown,
            "it was moved " + where + " during the conversion, and is left there; the new " + shown
                + " is in place"};
}

} // namespace varomel::runtime

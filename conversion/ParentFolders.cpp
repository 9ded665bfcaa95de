/*
 * Turns a FILE's path into one that stays below the target folder, then walks or makes the folders
 * on that way. pathBelowTarget works on the text alone; reachParentFolders and parentFoldersThere
 * work on the file system, one making folders, the other only looking. Both pass the walk's result
 * to requireWayInside first, and only then judge the errors it lets through.
 */
#include "conversion/ParentFolders.h"

#include "conversion/ItemCodes.h"
#include "runtime/Paths.h"
#include "runtime/RuntimeError.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace varomel::conversion {

namespace {

// The reason of a refusal that keeps the output in the target folder.
constexpr char StaysInside[] = ": with --parents no output goes outside the target folder";

// A path below the target folder as the output names it.
std::string inTarget(const std::string &target, const std::string &below)
{
    // The root adds no slash of its own: "/" and "a/b" give "/a/b", while "out" gives "out/a/b".
    if (below.empty())
        return target;
    return (target == "/" ? std::string() : target) + '/' + below;
}

} // namespace

std::optional<std::string> pathBelowTarget(const std::string &path)
{
    std::string below;
    // For "./a//b" the parts are ".", "a", an empty one and "b", which gives "a/b". The last part
    // ends at the path's size, 6, so from becomes 7 and the loop ends.
    for (size_t from = 0; from <= path.size();) {
        const size_t slash = std::min(path.find('/', from), path.size());
        const std::string_view part = std::string_view(path).substr(from, slash - from);
        from = slash + 1;
        if (part == "..")
            return std::nullopt;
        if (part.empty() || part == ".")
            continue;
        if (!below.empty())
            below += '/';
        below += part;
    }
    return below;
}

namespace {

// Refuses a way below the target folder that a walk found wrong.
void requireWayInside(const runtime::FoldersMade &made, const ParentFolders &folders,
                      const std::string &inputPath)
{
    const std::string stoppedAt = runtime::quotedPath(inTarget(folders.target, made.stoppedAt));
    if (made.link)
        failConversion(inputPath, stoppedAt + " is a symbolic link" + StaysInside);
    // No identity and no error number means that the walk met something that is there but is no
    // folder.
    if (!made.identity && made.error == 0)
        failConversion(inputPath, stoppedAt + " is not a folder");
    // An empty stoppedAt means the target folder itself. An error further down is left to the
    // caller, which has its own words for it.
    if (!made.identity && made.stoppedAt.empty()) {
        throw runtime::RuntimeError("cannot reach the target folder " + stoppedAt,
                                    runtime::systemReason(made.error), made.error);
    }
}

} // namespace

runtime::FolderIdentity reachParentFolders(runtime::FileNaming &names, const ParentFolders &folders,
                                           const std::string &inputPath,
                                           const std::string &outputPath)
{
    const runtime::FoldersMade made = names.makeFolders(folders.target, folders.below);
    requireWayInside(made, folders, inputPath);
    // What is left here is a system error on a part below the target folder.
    if (!made.identity) {
        throw runtime::RuntimeError(
            "cannot make the folder "
                + runtime::quotedPath(inTarget(folders.target, made.stoppedAt)),
            runtime::systemReason(made.error), made.error);
    }
    // A part swapped for a link since it was walked leads the path elsewhere.
    const std::string folder = runtime::directoryOf(outputPath);
    if (names.folderIdentity(folder) != made.identity) {
        failConversion(inputPath,
                       "the folder " + runtime::quotedPath(folder)
                           + " was replaced during the conversion" + StaysInside);
    }
    return *made.identity;
}

bool parentFoldersThere(runtime::FileNaming &names, const ParentFolders &folders,
                        const std::string &inputPath)
{
    const runtime::FoldersMade looked = names.lookAtFolders(folders.target, folders.below);
    requireWayInside(looked, folders, inputPath);
    // A missing part is an ordinary answer, false. A missing target folder never gets this far,
    // since requireWayInside has thrown for it.
    if (looked.identity || looked.error == ENOENT)
        return looked.identity.has_value();
    throw runtime::RuntimeError(
        "cannot make the folder " + runtime::quotedPath(inTarget(folders.target, looked.stoppedAt)),
        runtime::systemReason(looked.error), looked.error);
}

} // namespace varomel::conversion

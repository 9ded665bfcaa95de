// The planning of a batch: each FILE's output worked out, and the outputs checked against each
// other, the FILEs and the list of names, before anything is converted.
#include "conversion/Batch.h"

#include "conversion/ParentFolders.h"
#include "runtime/Paths.h"
#include "runtime/RuntimeError.h"

#include <cerrno>
#include <cstdint>
#include <map>
#include <string_view>
#include <tuple>
#include <utility>

namespace varomel::conversion {

namespace {

// A name as usage errors show it, in the quotes that GNU tools use there.
std::string quoted(const std::string &path)
{
    return '\'' + runtime::shownPath(path) + '\'';
}

std::string withoutTrailingSlashes(const std::string &path)
{
    const size_t last = path.find_last_not_of('/');
    return last == std::string::npos ? path.substr(0, 1) : path.substr(0, last + 1);
}

// One value for every spelling of the folder a path lies in, each folder's name looked at once
// in a planning, where many FILEs and outputs lie in one folder.
class FolderValues
{
public:
    explicit FolderValues(runtime::FileNaming &names)
        : m_names(names)
    {
    }

    OutputFolder of(const std::string &path)
    {
        std::string folder = runtime::directoryOf(withoutTrailingSlashes(path));
        auto found = m_known.find(folder);
        if (found == m_known.end())
            found = m_known.emplace(folder, m_names.folderIdentity(folder)).first;
        const std::optional<runtime::FolderIdentity> &identity = found->second;
        return {identity, identity ? std::string() : std::move(folder)};
    }

private:
    runtime::FileNaming &m_names;
    std::map<std::string, std::optional<runtime::FolderIdentity>> m_known;
};

// The same for the place a path names: its folder's, and its last name part.
struct Place
{
    OutputFolder folder;
    std::string name;
    friend bool operator<(const Place &first, const Place &second)
    {
        const auto key = [](const Place &place) {
            const runtime::FolderIdentity identity
                = place.folder.identity.value_or(runtime::FolderIdentity {});
            return std::tuple<std::uint64_t, std::uint64_t, const std::string &,
                              const std::string &>(identity.device, identity.inode,
                                                   place.folder.path, place.name);
        };
        return key(first) < key(second);
    }
    friend bool operator==(const Place &, const Place &) = default;
};

Place placeOf(FolderValues &folders, const std::string &path)
{
    return {folders.of(path), lastNamePart(path)};
}

// What looking at the target folder found wrong with the name given, as a usage problem; a look
// that failed otherwise (EIO) is a failure of the run, thrown.
std::string targetProblem(runtime::FileNaming &names, const std::string &folder)
{
    const runtime::FolderLook look = names.folderLook(folder);
    if (look.identity)
        return {};
    if (look.error == 0)
        return "target " + quoted(folder) + " is not a folder";
    switch (look.error) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case ELOOP:
    case ENAMETOOLONG:
        return "target " + quoted(folder) + ": " + runtime::systemReason(look.error);
    default:
        throw runtime::RuntimeError("cannot reach the target folder " + runtime::quotedPath(folder),
                                    runtime::systemReason(look.error), look.error);
    }
}

// With --parents, one FILE's output where another's way below the target folder needs a folder:
// the one converted first would keep the other from being converted, as a usage problem.
std::string outputOnAWay(const std::vector<BatchItem> &items)
{
    std::map<std::string_view, const BatchItem *> outputs;
    for (const BatchItem &item : items) {
        if (item.failure.empty())
            outputs.emplace(item.output, &item);
    }
    for (const BatchItem &item : items) {
        if (!item.failure.empty() || !item.parentFolders)
            continue;
        const std::string &below = item.parentFolders->below;
        for (size_t end = 0; end != std::string::npos;) {
            end = below.find('/', end + 1);
            const std::string folder = item.parentFolders->target + '/' + below.substr(0, end);
            if (const auto found = outputs.find(folder); found != outputs.end()) {
                return quoted(found->second->input) + " and " + quoted(item.input)
                    + " cannot both be converted: " + quoted(folder)
                    + " would be the output of one and a folder on the way of the other";
            }
        }
    }
    return {};
}

} // namespace

std::optional<runtime::OutputPlace> findOutput(runtime::FileNaming &names, const std::string &path)
{
    try {
        return names.resolveOutput(path);
    } catch (const runtime::RuntimeError &) {
        return std::nullopt;
    }
}

std::string lastNamePart(const std::string &path)
{
    const std::string name = withoutTrailingSlashes(path);
    return name == "/" ? name : std::string(runtime::nameOf(name));
}

std::string planBatch(runtime::TextFiles &files, const BatchTarget &target,
                      std::vector<BatchItem> &items, const std::string &list)
{
    runtime::FileNaming &names = files.names();
    if (target.folder) {
        if (std::string problem = targetProblem(names, *target.folder); !problem.empty())
            return problem;
    }
    // What each place is: the FILE that is there, and the FILE whose output goes there.
    FolderValues folders(names);
    std::map<Place, const BatchItem *> inputs;
    std::map<Place, const BatchItem *> outputs;
    for (BatchItem &item : items) {
        if (!item.failure.empty())
            continue;
        if (item.input == StreamName) {
            return "standard input has no name to give its output: '-' cannot be one of "
                   "several FILEs, nor be given with -t or --suffix";
        }
        const std::optional<std::string> below
            = target.parents && target.folder ? pathBelowTarget(item.input) : std::string();
        if (!below) {
            return quoted(item.input)
                + " holds '..': with --parents its output would leave the target folder";
        }
        std::string output = withoutTrailingSlashes(target.folder.value_or(item.input));
        if (target.folder) {
            if (below->find('/') != std::string::npos)
                item.parentFolders = ParentFolders {output, runtime::directoryOf(*below)};
            output += (output == "/" ? "" : "/")
                + (below->empty() ? lastNamePart(item.input) : *below);
        }
        item.output = output + target.suffix.value_or("");
        item.outputFolder = folders.of(item.output);
        const auto [place, first]
            = outputs.emplace(Place {item.outputFolder, lastNamePart(item.output)}, &item);
        if (!first) {
            return quoted(place->second->input) + " and " + quoted(item.input)
                + " would both be converted into " + quoted(item.output);
        }
        inputs.emplace(placeOf(folders, item.input), &item);
    }
    if (std::string problem = target.parents ? outputOnAWay(items) : std::string();
        !problem.empty())
        return problem;
    // The list of names, read whole already, is the user's as a FILE is: no output replaces it.
    const std::optional<Place> listPlace
        = list.empty() || list == StreamName ? std::nullopt : std::optional(placeOf(folders, list));
    for (const auto &[place, item] : outputs) {
        if (const auto input = inputs.find(place); input != inputs.end() && input->second != item) {
            return "the output of " + quoted(item->input) + ", " + quoted(item->output)
                + ", is another FILE given";
        }
        if (place == listPlace
            || (list == StreamName && names.descriptorIs(StandardInputDescriptor, item->output))) {
            return "the output of " + quoted(item->input) + ", " + quoted(item->output)
                + ", is the list of names given";
        }
    }
    // Each output is looked at once, and its run uses what was found.
    for (BatchItem &item : items) {
        if (item.failure.empty())
            item.place = findOutput(names, item.output);
    }
    return {};
}

} // namespace varomel::conversion

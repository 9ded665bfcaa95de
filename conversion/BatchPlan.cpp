// The planning of a batch: each FILE's output worked out, and the outputs checked against each
// other, the FILEs and the list of names, before anything is converted.
#include "conversion/Batch.h"

#include "conversion/ParentFolders.h"
#include "runtime/Paths.h"
#include "runtime/RuntimeError.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace varomel::conversion {

namespace {

// A name as usage errors show it, in the quotes that GNU tools use there.
std::string quoted(std::string_view path)
{
    return '\'' + runtime::shownPath(path) + '\'';
}

std::string withoutTrailingSlashes(std::string_view path)
{
    const size_t last = path.find_last_not_of('/');
    return std::string(last == std::string::npos ? path.substr(0, 1) : path.substr(0, last + 1));
}

// The last name part of a path, as lastNamePart gives it, within the path.
std::string_view lastNameIn(std::string_view path)
{
    const size_t last = path.find_last_not_of('/');
    if (last == std::string::npos)
        return path.substr(0, 1);
    return runtime::nameOf(path.substr(0, last + 1));
}

// What tells a folder: its identity where it can be reached, else its path as given.
using FolderKey = std::tuple<std::uint64_t, std::uint64_t, std::string>;

// One number for every spelling of the folder a path lies in, from 1, each folder's name looked
// at once in a planning, where many FILEs and outputs lie in one folder; the numbers of two
// folders are in the order of their keys.
class FolderValues
{
public:
    explicit FolderValues(runtime::FileNaming &names)
        : m_names(names)
    {
    }

    std::uint32_t of(std::string_view path)
    {
        std::string folder = runtime::directoryOf(withoutTrailingSlashes(path));
        if (const auto found = m_spelled.find(folder); found != m_spelled.end())
            return found->second;
        const std::optional<runtime::FolderIdentity> identity = m_names.folderIdentity(folder);
        FolderKey key = identity ? FolderKey {identity->device, identity->inode, std::string()}
                                 : FolderKey {0, 0, folder};
        const auto number = static_cast<std::uint32_t>(m_keys.size() + 1);
        const auto [known, added] = m_numbers.emplace(std::move(key), number);
        if (added)
            m_keys.push_back(&known->first);
        m_spelled.emplace(std::move(folder), known->second);
        return known->second;
    }

    // Whether the folder numbered first comes before the one numbered second.
    bool before(std::uint32_t first, std::uint32_t second) const
    {
        return first != second && *m_keys[first - 1] < *m_keys[second - 1];
    }

private:
    runtime::FileNaming &m_names;
    std::map<std::string, std::uint32_t, std::less<>> m_spelled;
    std::map<FolderKey, std::uint32_t> m_numbers;
    std::vector<const FolderKey *> m_keys;
};

// The same for the place a path names: its folder's number, and its last name part.
struct Place
{
    std::uint32_t folder = 0;
    std::string_view name;
    friend bool operator==(const Place &, const Place &) = default;
};

// The places of the items, each with the item's index, in the order of their folders' keys and
// names, and of the items for one place; looked up by place.
class Places
{
public:
    Places(const FolderValues &folders, std::vector<std::uint32_t> indices,
           std::function<Place(std::uint32_t)> placeOf)
        : m_folders(folders)
        , m_indices(std::move(indices))
        , m_placeOf(std::move(placeOf))
    {
        std::sort(m_indices.begin(), m_indices.end(), [this](std::uint32_t a, std::uint32_t b) {
            const Place first = m_placeOf(a);
            const Place second = m_placeOf(b);
            return before(first, second) || (first == second && a < b);
        });
    }

    const std::vector<std::uint32_t> &indices() const { return m_indices; }
    Place placeOf(std::uint32_t index) const { return m_placeOf(index); }

    // The first item at the place; nothing where none is there.
    std::optional<std::uint32_t> first(const Place &place) const
    {
        const auto found = std::lower_bound(m_indices.begin(), m_indices.end(), place,
                                            [this](std::uint32_t index, const Place &key) {
                                                return before(m_placeOf(index), key);
                                            });
        if (found == m_indices.end() || !(m_placeOf(*found) == place))
            return std::nullopt;
        return *found;
    }

private:
    bool before(const Place &first, const Place &second) const
    {
        if (first.folder != second.folder)
            return m_folders.before(first.folder, second.folder);
        return first.name < second.name;
    }

    const FolderValues &m_folders;
    std::vector<std::uint32_t> m_indices;
    std::function<Place(std::uint32_t)> m_placeOf;
};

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
    // The outputs, one each, in the order of their names.
    std::vector<std::uint32_t> outputs;
    for (size_t k = 0; k < items.size(); ++k) {
        if (items[k].failure.empty())
            outputs.push_back(static_cast<std::uint32_t>(k));
    }
    const auto byName = [&items](std::uint32_t a, std::uint32_t b) {
        return items[a].output() < items[b].output();
    };
    std::sort(outputs.begin(), outputs.end(), byName);
    for (const BatchItem &item : items) {
        const std::optional<ParentFolders> parents
            = item.failure.empty() ? parentFoldersOf(item) : std::nullopt;
        if (!parents)
            continue;
        const std::string &below = parents->below;
        for (size_t end = 0; end != std::string::npos;) {
            end = below.find('/', end + 1);
            const std::string folder = (parents->target == "/" ? std::string() : parents->target)
                + '/' + below.substr(0, end);
            const auto found
                = std::lower_bound(outputs.begin(), outputs.end(), folder,
                                   [&items](std::uint32_t index, const std::string &name) {
                                       return items[index].output() < name;
                                   });
            if (found != outputs.end() && items[*found].output() == folder) {
                return quoted(items[*found].input()) + " and " + quoted(item.input())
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
    // Each item's output, up to the first that stops the batch (problem).
    FolderValues folders(names);
    std::vector<std::uint32_t> inputFolders(items.size());
    std::vector<std::uint32_t> planned;
    std::string problem;
    for (size_t k = 0; k < items.size() && problem.empty(); ++k) {
        BatchItem &item = items[k];
        if (!item.failure.empty())
            continue;
        if (item.input() == StreamName) {
            problem = "standard input has no name to give its output: '-' cannot be one of "
                      "several FILEs, nor be given with -t or --suffix";
            break;
        }
        const std::optional<std::string> below = target.parents && target.folder
            ? pathBelowTarget(std::string(item.input()))
            : std::string();
        if (!below) {
            problem = quoted(item.input())
                + " holds '..': with --parents its output would leave the target folder";
            break;
        }
        std::string output = withoutTrailingSlashes(target.folder ? std::string_view(*target.folder)
                                                                  : item.input());
        if (target.folder) {
            const size_t targetEnd = output.size();
            if (const size_t slash = below->rfind('/'); slash != std::string::npos) {
                item.targetEnd = static_cast<std::uint32_t>(targetEnd);
                item.belowEnd
                    = static_cast<std::uint32_t>(targetEnd + (output == "/" ? 0 : 1) + slash);
            }
            output += (output == "/" ? "" : "/")
                + (below->empty() ? lastNamePart(std::string(item.input())) : *below);
        }
        item.setOutput(output + target.suffix.value_or(""));
        item.outputFolder = folders.of(item.output());
        inputFolders[k] = folders.of(item.input());
        planned.push_back(static_cast<std::uint32_t>(k));
    }
    // What each place is: the FILE that is there, and the FILE whose output goes there.
    const Places outputs(folders, planned, [&items](std::uint32_t index) {
        return Place {items[index].outputFolder, lastNameIn(items[index].output())};
    });
    // Two FILEs converted into one output: told at the second, where it comes before the problem.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> twice;
    const std::vector<std::uint32_t> &byPlace = outputs.indices();
    for (size_t k = 1; k < byPlace.size(); ++k) {
        if (outputs.placeOf(byPlace[k]) == outputs.placeOf(byPlace[k - 1])
            && (!twice || byPlace[k] < twice->second))
            twice = {*outputs.first(outputs.placeOf(byPlace[k])), byPlace[k]};
    }
    if (twice) {
        return quoted(items[twice->first].input()) + " and " + quoted(items[twice->second].input())
            + " would both be converted into " + quoted(items[twice->second].output());
    }
    if (!problem.empty())
        return problem;
    if (problem = target.parents ? outputOnAWay(items) : std::string(); !problem.empty())
        return problem;
    const Places inputs(folders, std::move(planned), [&](std::uint32_t index) {
        return Place {inputFolders[index], lastNameIn(items[index].input())};
    });
    // The list of names, read whole already, is the user's as a FILE is: no output replaces it.
    const bool listIsAFile = !list.empty() && list != StreamName;
    const Place listPlace = listIsAFile ? Place {folders.of(list), lastNameIn(list)} : Place {};
    for (const std::uint32_t index : byPlace) {
        const BatchItem &item = items[index];
        const Place place = outputs.placeOf(index);
        if (const auto input = inputs.first(place); input && *input != index) {
            return "the output of " + quoted(item.input()) + ", " + quoted(item.output())
                + ", is another FILE given";
        }
        if ((listIsAFile && place == listPlace)
            || (list == StreamName
                && names.descriptorIs(StandardInputDescriptor, std::string(item.output())))) {
            return "the output of " + quoted(item.input()) + ", " + quoted(item.output())
                + ", is the list of names given";
        }
    }
    return {};
}

} // namespace varomel::conversion

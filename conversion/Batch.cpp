#include "conversion/Batch.h"

#include "conversion/ConversionRun.h"
#include "runtime/Paths.h"

#include <map>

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

// One text for every spelling of the place a path names: its folder's identity, where the
// folder can be reached, and its last name part.
std::string placeKey(runtime::TextFiles &files, const std::string &path)
{
    const std::string folder = runtime::directoryOf(withoutTrailingSlashes(path));
    const std::optional<std::string> identity = files.folderIdentity(folder);
    return (identity ? *identity : "?" + folder) + '/' + lastNamePart(path);
}

} // namespace

std::string lastNamePart(const std::string &path)
{
    const std::string name = withoutTrailingSlashes(path);
    return name == "/" ? name : std::string(runtime::nameOf(name));
}

std::string planBatch(runtime::TextFiles &files, const BatchTarget &target,
                      std::vector<BatchItem> &items)
{
    if (target.folder && !files.folderIdentity(*target.folder))
        return "target " + quoted(*target.folder) + " is not a folder";
    // What each place is: the FILE that is there, and the FILE whose output goes there.
    std::map<std::string, const BatchItem *> inputs;
    std::map<std::string, const BatchItem *> outputs;
    for (BatchItem &item : items) {
        if (!item.failure.empty())
            continue;
        if (item.input == StreamName) {
            return "standard input has no name to give its output: '-' cannot be one of "
                   "several FILEs, nor be given with -t or --suffix";
        }
        std::string output = withoutTrailingSlashes(target.folder.value_or(item.input));
        if (target.folder)
            output += (output == "/" ? "" : "/") + lastNamePart(item.input);
        item.output = output + target.suffix.value_or("");
        const auto [place, first] = outputs.emplace(placeKey(files, item.output), &item);
        if (!first) {
            return quoted(place->second->input) + " and " + quoted(item.input)
                + " would both be converted into " + quoted(item.output);
        }
        inputs.emplace(placeKey(files, item.input), &item);
    }
    for (const auto &[place, item] : outputs) {
        if (const auto input = inputs.find(place); input != inputs.end() && input->second != item) {
            return "the output of " + quoted(item->input) + ", " + quoted(item->output)
                + ", is another FILE given";
        }
    }
    return {};
}

} // namespace varomel::conversion

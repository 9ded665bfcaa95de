#include "conversion/Batch.h"

#include "conversion/ConversionRun.h"
#include "runtime/MessageBox.h"
#include "runtime/Paths.h"
#include "runtime/RuntimeError.h"

#include <map>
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

// One text for every spelling of the folder a path lies in: its identity, where the folder can
// be reached.
std::string folderKey(runtime::TextFiles &files, const std::string &path)
{
    const std::string folder = runtime::directoryOf(withoutTrailingSlashes(path));
    const std::optional<std::string> identity = files.folderIdentity(folder);
    return identity ? *identity : "?" + folder;
}

// The same for the place a path names: its folder's, and its last name part.
std::string placeKey(runtime::TextFiles &files, const std::string &path)
{
    return folderKey(files, path) + '/' + lastNamePart(path);
}

// The messages a run shows, kept to be told once its output is in place.
class KeptMessages final : public runtime::MessageBox
{
public:
    runtime::MessageAnswer show(const std::string &prompt, runtime::MessageStyle) override
    {
        m_kept.push_back(prompt);
        return runtime::MessageAnswer::Ok;
    }
    std::vector<std::string> take() { return std::exchange(m_kept, {}); }

private:
    std::vector<std::string> m_kept;
};

// Whether the item's output is a file that is replaced (not a device, a FIFO or a name of an
// open descriptor, which are written directly, and may block, as the ending signals should not
// be held meanwhile).
bool isReplacedFile(runtime::TextFiles &files, const BatchItem &item)
{
    if (!item.failure.empty())
        return true;
    try {
        return files.resolveOutput(item.output).kind() == runtime::OutputKind::File;
    } catch (const runtime::RuntimeError &) {
        // Its own run says why.
        return false;
    }
}

// Converts one item; what became of it.
BatchReport convertItem(const BatchItem &item, runtime::TextFiles &files, LeftUnread leftUnread)
{
    BatchReport report;
    report.item = &item;
    if (!item.failure.empty()) {
        report.failure = item.failure;
        return report;
    }
    KeptMessages messages;
    try {
        report.outcome = runFilter(item.input, item.output, {files, messages}, leftUnread);
        report.messages = messages.take();
    } catch (const std::exception &) {
        const runtime::FailureWords failure = runtime::currentFailure();
        report.failure = failure.message;
        report.systemError = failure.systemError;
    }
    return report;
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
        item.outputFolder = folderKey(files, item.output);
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

void runBatch(const std::vector<BatchItem> &items, runtime::TextFiles &files, LeftUnread leftUnread,
              const std::function<bool(const BatchReport &)> &report)
{
    // The items whose reports wait for their group, each with whether its output is held.
    std::vector<std::pair<BatchReport, bool>> waiting;
    std::ptrdiff_t heldCodes = 0;
    auto groupStart = std::chrono::steady_clock::now();
    // Puts the group in place, and tells what became of each of its items.
    const auto endGroup = [&] {
        std::vector<std::optional<runtime::RuntimeError>> placed;
        if (files.heldCount() > 0)
            placed = files.putHeldInPlace();
        size_t next = 0;
        bool goesOn = true;
        for (auto &[itemReport, held] : waiting) {
            if (held && next < placed.size() && placed[next]) {
                itemReport.outcome.reset();
                itemReport.messages.clear();
                itemReport.failure = placed[next]->message();
                itemReport.systemError = placed[next]->systemError();
            }
            next += held ? 1 : 0;
            goesOn = goesOn && report(itemReport);
        }
        waiting.clear();
        heldCodes = 0;
        return goesOn;
    };
    // Whether the group, which holds outputs of the folder of the first item waiting, ends
    // before the item; an entry that fails in its turn has no output, and is told with it.
    const auto endsBefore = [&](const BatchItem &item) {
        if (!item.failure.empty())
            return false;
        return item.outputFolder != waiting.front().first.item->outputFolder
            || !isReplacedFile(files, item) || files.heldCount() >= MostHeld
            || heldCodes >= MostHeldCodes
            || std::chrono::steady_clock::now() - groupStart >= MostHeldTime;
    };
    files.holdReplacements(true);
    bool goesOn = true;
    for (auto item = items.begin(); goesOn && item != items.end(); ++item) {
        if (!waiting.empty() && endsBefore(*item)) {
            goesOn = endGroup();
            if (!goesOn)
                break;
        }
        if (waiting.empty())
            groupStart = std::chrono::steady_clock::now();
        const size_t heldBefore = files.heldCount();
        BatchReport itemReport = convertItem(*item, files, leftUnread);
        const bool held = files.heldCount() > heldBefore;
        heldCodes += held && itemReport.outcome ? itemReport.outcome->codes : 0;
        waiting.emplace_back(std::move(itemReport), held);
        // Nothing held waits for nothing.
        if (files.heldCount() == 0)
            goesOn = endGroup();
    }
    if (goesOn)
        endGroup();
    files.holdReplacements(false);
}

} // namespace varomel::conversion

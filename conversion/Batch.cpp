#include "conversion/Batch.h"

#include "conversion/ConversionRun.h"
#include "conversion/GroupWatch.h"
#include "conversion/RunWords.h"
#include "runtime/MessageBox.h"
#include "runtime/RuntimeError.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace varomel::conversion {

namespace {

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

// The failure being handled, of the item's run, in the user's words: among many FILEs, one that
// names no file (out of memory) is told with the FILE's name, as the failures of many are told in
// one place. To be called in a handler of std::exception.
runtime::FailureWords itemFailure(const BatchItem &item, bool amongMany)
{
    runtime::FailureWords failure = runtime::currentFailure();
    try {
        throw;
    } catch (const runtime::RuntimeError &) {
        return failure;
    } catch (const std::exception &) {
        if (amongMany)
            failure.message = shownInput(std::string(item.input())) + ": " + failure.message;
    }
    return failure;
}

// Converts the item with convert into its report: the outcome and the messages kept, or the
// failure, which names the item's FILE where it is one of many and the failure names no file.
template<class Convert>
void convertInto(BatchReport &report, KeptMessages &messages, bool amongMany, Convert convert)
{
    try {
        report.outcome = convert();
        report.messages = messages.take();
    } catch (const std::exception &) {
        const runtime::FailureWords failure = itemFailure(*report.item, amongMany);
        report.failure = failure.message;
        report.systemError = failure.systemError;
    }
}

// Whether the item's output is a file that is replaced (not a device, a FIFO or a name of an
// open descriptor, which are written directly, and may block, as the ending signals should not
// be held meanwhile).
bool isReplacedFile(const std::optional<runtime::OutputPlace> &place)
{
    return place && place->kind() == runtime::OutputKind::File;
}

// The report of an item, which an entry that fails in its turn (an empty name in a list) fills.
BatchReport reportOf(const BatchItem &item)
{
    BatchReport report;
    report.item = &item;
    report.failure = item.failure;
    if (item.upToDate)
        report.outcome = RunOutcome {RunResult::UpToDate};
    return report;
}

// Whether the item is told in its turn as it stands: an entry that fails, or an output that is
// up to date.
bool isToldAsItStands(const BatchItem &item)
{
    return !item.failure.empty() || item.upToDate;
}

// Whether the report's item may be written: it has no folders below the target folder to make
// (--parents), or they are made and lead to its output, which is to be made in the folder walked
// to (walked); else the report says why not.
bool parentsReached(BatchReport &report, runtime::FileNaming &names,
                    std::optional<runtime::FolderIdentity> &walked)
{
    const BatchItem &item = *report.item;
    const std::optional<ParentFolders> parents = parentFoldersOf(item);
    if (!parents)
        return true;
    try {
        walked = reachParentFolders(names, *parents, std::string(item.input()),
                                    std::string(item.output()));
        return true;
    } catch (const std::exception &) {
        const runtime::FailureWords failure = itemFailure(item, true);
        report.failure = failure.message;
        report.systemError = failure.systemError;
        report.outcome.reset();
    }
    return false;
}

// Converts one item into the output found in its turn (place: nothing where that look failed);
// what became of it, or nothing where the batch was stopped meanwhile. While the input of an
// item that would join outputs waiting in a group is read, the watch puts the group in place
// should the read outlast the group's time (its endGroup says whether the batch goes on), so
// that no read holds the folder longer than that.
std::optional<BatchReport> convertItem(const BatchItem &item,
                                       std::optional<runtime::OutputPlace> place,
                                       runtime::TextFiles &files, const RunChoices &choices,
                                       StagedOutputs &staged, GroupWatch &watch)
{
    BatchReport report = reportOf(item);
    std::optional<runtime::FolderIdentity> walked;
    if (!item.failure.empty() || !parentsReached(report, files.names(), walked) || item.upToDate)
        return report;
    KeptMessages messages;
    const RunServices services {files, messages};
    // An output whose way was walked is made in the folder walked to, or not at all.
    if (walked && !place)
        place = findOutput(files.names(), std::string(item.output()));
    if (walked && place)
        place->folderIs = walked;
    StagedFilter filter(std::string(item.input()), std::string(item.output()), place, services,
                        choices);
    // Without the watch's thread, the read waits for nothing.
    const bool watched
        = staged.group && staged.group->size() > 0 && watch.begin(staged.group->deadline());
    filter.read();
    if (watched) {
        if (const std::optional<bool> goesOn = watch.end(); goesOn && !*goesOn)
            return std::nullopt;
    }
    // The folders, made before the read, are looked at again: they may have changed meanwhile.
    if (!parentsReached(report, files.names(), walked))
        return report;
    convertInto(report, messages, true, [&] { return filter.write(staged); });
    return report;
}

} // namespace

BatchReport convertAlone(const BatchItem &item, runtime::TextFiles &files,
                         const std::function<RunOutcome(const RunServices &)> &convert)
{
    BatchReport report = reportOf(item);
    if (isToldAsItStands(item))
        return report;
    KeptMessages messages;
    const RunServices services {files, messages};
    convertInto(report, messages, false, [&] { return convert(services); });
    return report;
}

void runBatch(const std::vector<BatchItem> &items, runtime::TextFiles &files,
              const RunChoices &choices, const std::function<bool(const BatchReport &)> &report,
              runtime::GroupBounds bounds)
{
    // The items whose reports wait for their group's commit: nothing is told before its output
    // is in place.
    std::vector<BatchReport> waiting;
    StagedOutputs staged {std::move(bounds), false, nullptr, nullptr};
    // The folders whose turn swept them.
    std::vector<std::uint32_t> swept;
    // Commits the group and lets the folder go, then tells what became of each item waiting.
    const auto endGroup = [&] {
        runtime::ReplacementGroup::Results placed;
        if (staged.group)
            placed = staged.group->commit();
        staged.group.reset();
        staged.turn.reset();
        bool goesOn = true;
        for (BatchReport &itemReport : waiting) {
            if (const auto ticket = itemReport.outcome ? itemReport.outcome->ticket : std::nullopt;
                ticket && *ticket < placed.size() && placed[*ticket]) {
                itemReport.failure = placed[*ticket]->message();
                itemReport.systemError = placed[*ticket]->systemError();
                itemReport.outcome.reset();
                itemReport.messages.clear();
            }
            goesOn = goesOn && report(itemReport);
        }
        waiting.clear();
        return goesOn;
    };
    // Whether the group, which holds outputs of the folder of the first item waiting, ends
    // before the item; an entry that fails in its turn has no output, and is told with it.
    const auto endsBefore
        = [&](const BatchItem &item, const std::optional<runtime::OutputPlace> &place) {
              if (isToldAsItStands(item))
                  return false;
              return item.outputFolder != waiting.front().item->outputFolder
                  || !isReplacedFile(place) || (staged.group && staged.group->full());
          };
    GroupWatch watch(endGroup);
    for (const BatchItem &item : items) {
        // Each output is looked at once, in its turn, and its run uses what was found.
        std::optional<runtime::OutputPlace> place = isToldAsItStands(item)
            ? std::nullopt
            : findOutput(files.names(), std::string(item.output()));
        if (!waiting.empty() && endsBefore(item, place) && !endGroup())
            return;
        // A folder is listed for what killed runs left once in a batch, not once for each group.
        const bool newTurn = !staged.turn;
        staged.folderSwept
            = std::find(swept.begin(), swept.end(), item.outputFolder) != swept.end();
        std::optional<BatchReport> converted
            = convertItem(item, std::move(place), files, choices, staged, watch);
        if (newTurn && staged.turn && !staged.folderSwept)
            swept.push_back(item.outputFolder);
        if (!converted)
            return;
        waiting.push_back(std::move(*converted));
        // Nothing staged and complete waits for nothing.
        const bool staging = std::any_of(waiting.begin(), waiting.end(), [](const BatchReport &r) {
            return r.outcome && r.outcome->ticket;
        });
        if (!staging && !endGroup())
            return;
    }
    endGroup();
}

} // namespace varomel::conversion

#include "conversion/FilterRun.h"

#include "conversion/ItemCodes.h"
#include "conversion/RunFiles.h"
#include "conversion/RunWords.h"
#include "runtime/Paths.h"
#include "runtime/RuntimeError.h"

#include <utility>

namespace varomel::conversion {

namespace {

using runtime::FileMode;
using runtime::RuntimeError;

using Size = std::ptrdiff_t;

bool isStream(const std::string &path)
{
    return path == StreamName;
}

// An input read whole, who may read it, and its times where its output keeps them.
struct InputRead
{
    ItemsRead items;
    std::optional<runtime::FileAccess> access;
    std::optional<runtime::FileDates> dates;
};

// Where a filter's output goes: found by the run, or by a batch before it; staged in a batch's
// group, or put in place alone.
struct FilterOutput
{
    const std::string &path;
    const runtime::OutputPlace *found = nullptr;
    StagedOutputs *staged = nullptr;
    runtime::LockWaiter *waiter = nullptr;
};

// Opens a file output into the batch's group where it is not full, taking the folder's turn
// for the group with the first; else on a turn of its own. Gives the ticket where it was staged.
std::optional<runtime::ReplacementGroup::Ticket> openFileOutput(RunFiles &run,
                                                                runtime::TextFiles &files,
                                                                const runtime::OutputPlace &output,
                                                                const FilterOutput &where)
{
    StagedOutputs *const staged = where.staged;
    if (!staged) {
        run.takeFolder(output.folder, {}, where.waiter);
        run.openOutput(ResultFileNumber, output);
        return std::nullopt;
    }
    if (!staged->turn) {
        staged->turn = files.takeFolder(
            output.folder,
            {{}, std::string(runtime::nameOf(output.path)), true, staged->folderSwept},
            where.waiter);
        staged->group = staged->turn->beginGroup(staged->bounds);
    }
    // Whether the group has room was asked before the input was read; where the files may hold
    // none open at all, the output is put in place alone, in the same turn.
    if (staged->group->size() == 0 && staged->group->full()) {
        run.openOutput(ResultFileNumber, output);
        return std::nullopt;
    }
    return run.openStaged(ResultFileNumber, output, *staged->group);
}

// The filter's steps: the input checked against the output and read whole,
InputRead readInput(RunFiles &run, runtime::TextFiles &files, const std::string &inputPath,
                    const std::string &outputPath, const RunChoices &choices)
{
    requireInputOtherThanOutput(files.names(), inputPath, outputPath);
    run.open(ReadFileNumber, isStream(inputPath) ? FileMode::StandardInput : FileMode::Input,
             inputPath);
    InputRead input;
    input.access = files.access(ReadFileNumber);
    if (choices.keepDate)
        input.dates = files.dates(ReadFileNumber);
    input.items = readItems(files, inputPath);
    run.close(ReadFileNumber);
    requireReadToTheEnd(inputPath, input.items, choices.leftUnread);
    run.succeeded();
    return input;
}

// Then coded straight into the output, which was found to be what output says.
RunOutcome writeOutput(RunFiles &run, runtime::TextFiles &files, const std::string &inputPath,
                       const FilterOutput &where, const InputRead &input,
                       runtime::OutputPlace &output)
{
    const std::string &outputPath = where.path;
    const ItemsRead &items = input.items;
    output = isStream(outputPath) ? runtime::OutputPlace::standardOutput()
        : where.found             ? *where.found
                                  : files.names().resolveOutput(outputPath);
    requireOutputOtherThanInput(files.names(), inputPath, output);
    // A file that is replaced is replaced by one run at a time: the run holds the output's folder,
    // as a conversion there does, from when its input is read, so that a slow pipe holds up no
    // other run, and no run puts an older version back over one that another run reported.
    std::optional<runtime::ReplacementGroup::Ticket> ticket;
    if (output.kind() == runtime::OutputKind::File)
        ticket = openFileOutput(run, files, output, where);
    else
        run.openOutput(ResultFileNumber, output);
    if (output.kind() != runtime::OutputKind::StandardOutput)
        files.limitAccess(ResultFileNumber, input.access);
    // Only a file that is replaced takes them: what is written directly keeps its own.
    if (input.dates && output.kind() == runtime::OutputKind::File)
        files.keepDates(ResultFileNumber, *input.dates);
    const Size codes = writeCodes(files, ResultFileNumber, items);
    run.close(ResultFileNumber);
    if (ticket)
        where.staged->group->countCodes(codes);
    run.succeeded();
    return {RunResult::Converted, items.stop, items.stopLine, codes, ticket, items.restLine};
}

// The output's step, and the completion message after it.
RunOutcome writeAndTell(const std::string &inputPath, const FilterOutput &where,
                        const InputRead &input, const RunServices &services)
{
    runtime::OutputPlace output;
    RunOutcome outcome;
    {
        RunFiles run(services.files);
        outcome = run.guard(
            [&] { return writeOutput(run, services.files, inputPath, where, input, output); });
    }
    const std::string &outputPath = where.path;
    // Codes written where standard output goes, or through a name of an open descriptor, are
    // not followed by words of the program's.
    if (output.takesMessages())
        services.messages.show(completionText(outputPath), runtime::MessageStyle::OkOnly);
    return outcome;
}

// The input's step, its failure passed on as its run's.
InputRead readAlone(const std::string &inputPath, const std::string &outputPath,
                    const RunServices &services, const RunChoices &choices)
{
    RunFiles run(services.files);
    InputRead input;
    run.guard([&] {
        input = readInput(run, services.files, inputPath, outputPath, choices);
        return RunOutcome {};
    });
    return input;
}

} // namespace

void requireInputOtherThanOutput(runtime::FileNaming &names, const std::string &inputPath,
                                 const std::string &outputPath)
{
    // The codes cannot give the input back: it is never its own output, however the output
    // is spelled, nor under another name.
    if (!isStream(inputPath) && !isStream(outputPath)) {
        const runtime::FileIdentity identity = names.identify(inputPath, outputPath);
        if (identity == runtime::FileIdentity::OtherName) {
            failConversion(inputPath,
                           "it is the output file " + runtime::quotedPath(outputPath)
                               + " under another name, which the conversion replaces");
        }
        if (identity == runtime::FileIdentity::SameName) {
            failConversion(inputPath,
                           "it is the output file " + runtime::quotedPath(outputPath)
                               + ", which the conversion replaces");
        }
    }
    // Nor is it through a stream: standard input that is the output, or an output written
    // through a descriptor that is the input, whatever way the shell opened them.
    if (isStream(inputPath) && !isStream(outputPath)
        && names.descriptorIs(StandardInputDescriptor, outputPath)) {
        failConversion(inputPath, "it is the output " + runtime::quotedPath(outputPath));
    }
}

void requireOutputOtherThanInput(runtime::FileNaming &names, const std::string &inputPath,
                                 const runtime::OutputPlace &output)
{
    if (output.descriptor() < 0)
        return;
    // Standard input, where it is the input, is named by the system's name of its descriptor.
    const std::string input = isStream(inputPath) ? "/proc/self/fd/0" : inputPath;
    if (!names.descriptorIs(output.descriptor(), input))
        return;
    throw RuntimeError("cannot write " + output.shown,
                       isStream(inputPath) ? std::string("it is the file of standard input")
                                           : "it is the input " + shownInput(inputPath));
}

RunOutcome runFilter(const std::string &inputPath, const std::string &outputPath,
                     const RunServices &services, const RunChoices &choices)
{
    const InputRead input = readAlone(inputPath, outputPath, services, choices);
    return writeAndTell(inputPath, {outputPath, nullptr, nullptr, services.waiter}, input,
                        services);
}

struct StagedFilter::Input : InputRead
{
};

StagedFilter::StagedFilter(std::string inputPath, std::string outputPath,
                           std::optional<runtime::OutputPlace> place, const RunServices &services,
                           const RunChoices &choices)
    : m_inputPath(std::move(inputPath))
    , m_outputPath(std::move(outputPath))
    , m_place(std::move(place))
    , m_services(services)
    , m_choices(choices)
{
}

StagedFilter::~StagedFilter() = default;

void StagedFilter::read() noexcept
{
    try {
        m_input = std::make_unique<Input>();
        static_cast<InputRead &>(*m_input)
            = readAlone(m_inputPath, m_outputPath, m_services, m_choices);
    } catch (...) {
        m_failure = std::current_exception();
    }
}

RunOutcome StagedFilter::write(StagedOutputs &staged)
{
    if (m_failure)
        std::rethrow_exception(m_failure);
    return writeAndTell(m_inputPath,
                        {m_outputPath, m_place ? &*m_place : nullptr, &staged, m_services.waiter},
                        *m_input, m_services);
}

} // namespace varomel::conversion

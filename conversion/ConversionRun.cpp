#include "conversion/ConversionRun.h"

#include "conversion/ItemCodes.h"
#include "conversion/RunFiles.h"
#include "runtime/Paths.h"
#include "runtime/RuntimeError.h"
#include "runtime/text/Texts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace varomel::conversion {

namespace {

using runtime::FileMode;
using runtime::RuntimeError;

using Size = std::ptrdiff_t;

const std::string WorkFile(WorkFileName);
const std::string ResultFile(ResultFileName);

// Refuses, before anything is touched, an input that the run would overwrite or replace.
void requireSafeInput(runtime::TextFiles &files, const std::string &inputPath)
{
    using runtime::FileIdentity;
    if (files.names().identify(inputPath, WorkFile) != FileIdentity::Different) {
        failConversion(inputPath,
                       "it is the work file " + WorkFile + ", which the conversion overwrites");
    }
    // The result chosen as the input is read in full before its new version replaces it; under
    // another name, the input would change with it.
    if (files.names().identify(inputPath, ResultFile) == FileIdentity::OtherName) {
        failConversion(inputPath,
                       "it is the result file " + ResultFile
                           + " under another name, which the conversion replaces");
    }
}

// With LeftUnread::Fails, refuses what the reading did not take to its end, before anything is
// written.
void requireReadToTheEnd(const std::string &inputPath, const ItemsRead &items,
                         LeftUnread leftUnread)
{
    if (leftUnread == LeftUnread::Fails && items.stop != ReadingStop::EndOfFile) {
        throw RuntimeError(shownInput(inputPath),
                           readingStopText({RunResult::Converted, items.stop, items.stopLine})
                               + "; nothing was written");
    }
}

// Writes every character of the items on a line of its own; the number of lines.
Size writeWorkFile(runtime::TextFiles &files, const ItemsRead &items)
{
    if (items.units < 0x80) {
        // One character, one byte, one line each.
        std::string lines;
        lines.reserve(items.characters.size() * 2);
        for (const char16_t unit : items.characters) {
            lines += static_cast<char>(unit);
            lines += '\n';
        }
        files.writeAsciiLines(WorkFileNumber, lines);
        return static_cast<Size>(items.characters.size());
    }
    Size charCount = 0;
    forEachItemCharacter(items, [&](std::u16string_view itemChar) {
        files.writeLine(WorkFileNumber, itemChar);
        ++charCount;
    });
    return charCount;
}

// Reads the lines back, as they were written, one character each, and writes the code of each
// against the one before it.
void codeWorkFile(runtime::TextFiles &files, Size charCount)
{
    // Each line is one character, kept apart as an item of its own, so that the halves of a
    // surrogate pair on two lines stay two characters.
    ItemsRead workChars;
    workChars.characters.reserve(static_cast<size_t>(charCount));
    workChars.itemEnds.reserve(static_cast<size_t>(charCount));
    for (Size linesRead = 0; linesRead < charCount; ++linesRead) {
        // The lines of one ASCII character, many at a time; then one that is not.
        linesRead += files.readCharacterLines(ReadFileNumber, charCount - linesRead,
                                              workChars.characters, workChars.itemEnds);
        if (linesRead == charCount)
            break;
        const std::u16string_view workChar = files.readLine(ReadFileNumber, 1);
        if (runtime::characterCount(workChar) != 1) {
            throw RuntimeError("cannot read " + runtime::quotedPath(WorkFile),
                               "it was changed during the conversion");
        }
        for (const char16_t unit : workChar) {
            workChars.characters.push_back(unit);
            workChars.units |= unit;
        }
        workChars.itemEnds.push_back(static_cast<std::uint32_t>(workChars.characters.size()));
    }
    writeCodes(files, ResultFileNumber, workChars);
}

bool isStream(const std::string &path)
{
    return path == StreamName;
}

// Standard input as the descriptor that the process was given.
constexpr int StandardInputDescriptor = 0;

// Refuses an output written through a descriptor (standard output, or a name of one) that is
// the input: the codes would be written over the input, or appended to it, as it is read.
void requireOtherThanInput(runtime::TextFiles &files, const std::string &inputPath,
                           const runtime::OutputPlace &output)
{
    if (output.descriptor() < 0)
        return;
    // Standard input, where it is the input, is named by the system's name of its descriptor.
    const std::string input = isStream(inputPath) ? "/proc/self/fd/0" : inputPath;
    if (!files.names().descriptorIs(output.descriptor(), input))
        return;
    throw RuntimeError("cannot write " + output.shown,
                       isStream(inputPath) ? std::string("it is the file of standard input")
                                           : "it is the input " + shownInput(inputPath));
}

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
            output.folder, {{}, std::string(runtime::nameOf(output.path)), true}, where.waiter);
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

// The filter's steps: the items read, then coded straight into the output, which was found to
// be what output says.
RunOutcome filter(RunFiles &run, runtime::TextFiles &files, const std::string &inputPath,
                  const FilterOutput &where, LeftUnread leftUnread, runtime::OutputPlace &output)
{
    const std::string &outputPath = where.path;
    // The codes cannot give the input back: it is never its own output, however the output
    // is spelled, nor under another name.
    if (!isStream(inputPath) && !isStream(outputPath)) {
        const runtime::FileIdentity identity = files.names().identify(inputPath, outputPath);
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
        && files.names().descriptorIs(StandardInputDescriptor, outputPath)) {
        failConversion(inputPath, "it is the output " + runtime::quotedPath(outputPath));
    }
    run.open(ReadFileNumber, isStream(inputPath) ? FileMode::StandardInput : FileMode::Input,
             inputPath);
    const std::optional<runtime::FileAccess> inputAccess = files.access(ReadFileNumber);
    ItemsRead items = readItems(files, inputPath);
    run.close(ReadFileNumber);
    requireReadToTheEnd(inputPath, items, leftUnread);

    output = isStream(outputPath) ? runtime::OutputPlace::standardOutput()
        : where.found             ? *where.found
                                  : files.names().resolveOutput(outputPath);
    requireOtherThanInput(files, inputPath, output);
    // A file that is replaced is replaced by one run at a time: the run holds the output's folder,
    // as a conversion there does, from when its input is read, so that a slow pipe holds up no
    // other run, and no run puts an older version back over one that another run reported.
    std::optional<runtime::ReplacementGroup::Ticket> ticket;
    if (output.kind() == runtime::OutputKind::File)
        ticket = openFileOutput(run, files, output, where);
    else
        run.openOutput(ResultFileNumber, output);
    if (output.kind() != runtime::OutputKind::StandardOutput)
        files.limitAccess(ResultFileNumber, inputAccess);
    const Size codes = writeCodes(files, ResultFileNumber, items);
    run.close(ResultFileNumber);
    if (ticket)
        where.staged->group->countCodes(codes);
    run.succeeded();
    return {RunResult::Converted, items.stop, items.stopLine, codes, ticket};
}

// The completion message, naming the output.
std::string completionText(const std::string &output)
{
    return output == ResultFile ? std::string(ConvertedPrompt)
                                : "  Converted text saved in " + runtime::shownPath(output) + "   ";
}

} // namespace

std::string shownInput(const std::string &inputPath)
{
    return inputPath == StreamName ? "standard input" : runtime::quotedPath(inputPath);
}

std::string readingStopText(const RunOutcome &outcome)
{
    switch (outcome.stop) {
    case ReadingStop::EndOfFile:
        break;
    case ReadingStop::EmptyItem:
        return "the coding stopped at the empty item on line " + std::to_string(outcome.stopLine);
    case ReadingStop::ItemLimit:
        return "only the first " + std::to_string(MaxIndex) + " items were read, up to line "
            + std::to_string(outcome.stopLine);
    }
    return {};
}

RunOutcome runConversion(const std::string &inputPath, const RunServices &services,
                         LeftUnread leftUnread)
{
    if (inputPath.empty()) {
        services.messages.show(std::string(SelectFilePrompt), runtime::MessageStyle::OkOnly);
        return {};
    }
    runtime::TextFiles &files = services.files;
    RunOutcome outcome;
    {
        // The input is read whole first, before anything in the folder is touched and with the
        // signals that end the program at their default action, so that a read that blocks can
        // be ended and leaves nothing. Then the directory is held from the first change in it to
        // the last, and let go before the message, which waits for the user.
        RunFiles run(files);
        outcome = run.guard([&] {
            requireSafeInput(files, inputPath);
            run.open(ReadFileNumber, FileMode::Input, inputPath);
            // The codes give the input back, so the result is readable by nobody who cannot
            // read it.
            const std::optional<runtime::FileAccess> inputAccess = files.access(ReadFileNumber);
            ItemsRead items = readItems(files, inputPath);
            run.close(ReadFileNumber);
            requireReadToTheEnd(inputPath, items, leftUnread);

            run.takeFolder(".", {WorkFile, ResultFile, false}, services.waiter);
            run.openWorkFile();
            const Size charCount = writeWorkFile(files, items);
            const RunOutcome converted {RunResult::Converted, items.stop, items.stopLine,
                                        charCount};
            items = {};
            run.close(WorkFileNumber);

            run.open(ReadFileNumber, FileMode::Input, WorkFile);
            run.open(ResultFileNumber, FileMode::Replace, ResultFile);
            files.limitAccess(ResultFileNumber, inputAccess);
            codeWorkFile(files, charCount);
            run.close(ResultFileNumber);
            run.close(ReadFileNumber);
            run.removeWorkFile();
            run.succeeded();
            return converted;
        });
    }
    services.messages.show(completionText(ResultFile), runtime::MessageStyle::OkOnly);
    return outcome;
}

namespace {

RunOutcome runFilterTo(const std::string &inputPath, const FilterOutput &where,
                       const RunServices &services, LeftUnread leftUnread)
{
    runtime::OutputPlace output;
    RunOutcome outcome;
    {
        RunFiles run(services.files);
        outcome = run.guard(
            [&] { return filter(run, services.files, inputPath, where, leftUnread, output); });
    }
    const std::string &outputPath = where.path;
    // Codes written where standard output goes, or through a name of an open descriptor, are
    // not followed by words of the program's.
    if (output.takesMessages())
        services.messages.show(completionText(outputPath), runtime::MessageStyle::OkOnly);
    return outcome;
}

} // namespace

RunOutcome runFilter(const std::string &inputPath, const std::string &outputPath,
                     const RunServices &services, LeftUnread leftUnread)
{
    return runFilterTo(inputPath, {outputPath, nullptr, nullptr, services.waiter}, services,
                       leftUnread);
}

RunOutcome runStagedFilter(const std::string &inputPath, const std::string &outputPath,
                           const std::optional<runtime::OutputPlace> &place,
                           const RunServices &services, LeftUnread leftUnread,
                           StagedOutputs &staged)
{
    return runFilterTo(inputPath, {outputPath, place ? &*place : nullptr, &staged, services.waiter},
                       services, leftUnread);
}

} // namespace varomel::conversion

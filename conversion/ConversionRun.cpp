#include "conversion/ConversionRun.h"

#include "conversion/ItemCodes.h"
#include "conversion/RunFiles.h"
#include "conversion/RunWords.h"
#include "runtime/Paths.h"
#include "runtime/RuntimeError.h"
#include "runtime/text/Texts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace varomel::conversion {

namespace {

using runtime::FileMode;
using runtime::RuntimeError;

using Size = std::ptrdiff_t;

const std::string WorkFile(WorkFileName);
const std::string ResultFile(ResultFileName);

// Writes every character of the items on a line of its own; the number of lines.
Size writeWorkFile(runtime::TextFiles &files, const ItemsRead &items)
{
    if (items.units < 0x80) {
        // One character, one byte, one line each.
        std::string lines(items.characters.size() * 2, '\n');
        char *line = lines.data();
        for (const char16_t unit : items.characters) {
            *line = static_cast<char>(unit);
            line += 2;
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
    // The usual work file, a line of one ASCII character each, taken from its bytes as they
    // stand.
    const auto asciiChars = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(charCount));
    const Size asciiLines = files.readCharacterBytes(
        ReadFileNumber, std::span<char>(asciiChars.get(), static_cast<size_t>(charCount)));
    if (asciiLines == charCount) {
        writeAsciiCodes(files, ResultFileNumber,
                        std::string_view(asciiChars.get(), static_cast<size_t>(charCount)));
        return;
    }
    // Each line is one character, kept apart as an item of its own, so that the halves of a
    // surrogate pair on two lines stay two characters.
    ItemsRead workChars;
    workChars.characters.reserve(static_cast<size_t>(charCount));
    workChars.itemEnds.reserve(static_cast<size_t>(charCount));
    for (Size line = 0; line < asciiLines; ++line) {
        workChars.characters.push_back(static_cast<char16_t>(asciiChars[line]));
        workChars.itemEnds.push_back(static_cast<std::uint32_t>(line + 1));
    }
    for (Size linesRead = asciiLines; linesRead < charCount; ++linesRead) {
        // A line that is not one ASCII character; then those that are, many at a time.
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
        linesRead += files.readCharacterLines(ReadFileNumber, charCount - linesRead - 1,
                                              workChars.characters, workChars.itemEnds);
    }
    writeCodes(files, ResultFileNumber, workChars);
}

} // namespace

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

RunOutcome runConversion(const std::string &inputPath, const RunServices &services,
                         const RunChoices &choices)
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
            const std::optional<runtime::FileDates> inputDates
                = choices.keepDate ? files.dates(ReadFileNumber) : std::nullopt;
            ItemsRead items = readItems(files, inputPath);
            run.close(ReadFileNumber);
            requireReadToTheEnd(inputPath, items, choices.leftUnread);

            run.takeFolder(".", {WorkFile, ResultFile, false}, services.waiter);
            run.openWorkFile();
            const Size charCount = writeWorkFile(files, items);
            const RunOutcome converted {RunResult::Converted, items.stop,
                                        items.stopLine,       charCount,
                                        std::nullopt,         items.restLine};
            items = {};
            run.close(WorkFileNumber);

            run.open(ReadFileNumber, FileMode::Input, WorkFile);
            run.open(ResultFileNumber, FileMode::Replace, ResultFile);
            files.limitAccess(ResultFileNumber, inputAccess);
            if (inputDates)
                files.keepDates(ResultFileNumber, *inputDates);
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

} // namespace varomel::conversion

/*
 * Puts the results of a run into the sentences shown to the user. Paths go through shownInput and
 * shownOutput, so that StreamName is told as the stream it stands for in that role. The texts
 * about a reading that stopped early differ by who shows them, and the functions that give a note
 * return an empty text for a file read to its end. Nothing here prints or keeps state.
 */
#include "conversion/RunWords.h"

#include "runtime/Paths.h"

namespace varomel::conversion {

namespace {

// The words that tell where the reading stopped and why, as the note and --strict's failure say
// them: "the coding stopped at the empty item on line 2"; nothing for a file read to its end.
std::string readingStopText(ReadingStop stop, std::ptrdiff_t stopLine)
{
    switch (stop) {
    case ReadingStop::EndOfFile:
        break;
    case ReadingStop::EmptyItem:
        return "the coding stopped at the empty item on line " + std::to_string(stopLine);
    // Here stopLine is the line of the last item that was read, not of the first one left out.
    case ReadingStop::ItemLimit:
        return "only the first " + std::to_string(MaxIndex) + " items were read, up to line "
            + std::to_string(stopLine);
    }
    // Reached for EndOfFile; unreadNote takes the empty text as nothing to tell.
    return {};
}

} // namespace

std::string shownInput(const std::string &inputPath)
{
    return inputPath == StreamName ? "standard input" : runtime::quotedPath(inputPath);
}

std::string shownOutput(const std::string &outputPath)
{
    return outputPath == StreamName ? "standard output" : runtime::quotedPath(outputPath);
}

std::string completionText(const std::string &output)
{
    // Compared as plain text: another spelling of the same file, such as one with "./" before it,
    // gets the sentence with the path.
    return output == ResultFileName
        ? std::string(ConvertedPrompt)
        : "  Converted text saved in " + runtime::shownPath(output) + "   ";
}

std::string codesLine(const std::string &inputPath, const std::string &outputPath,
                      std::ptrdiff_t codes)
{
    // Only 1 takes the singular, so an empty input reads "0 codes".
    return shownInput(inputPath) + " -> " + shownOutput(outputPath) + ": " + std::to_string(codes)
        + (codes == 1 ? " code" : " codes");
}

std::string upToDateLine(const std::string &inputPath, const std::string &outputPath)
{
    return shownInput(inputPath) + " -> " + shownOutput(outputPath) + ": up to date";
}

std::string unreadNote(const std::string &inputPath, ReadingStop stop, std::ptrdiff_t stopLine)
{
    const std::string stopped = readingStopText(stop, stopLine);
    if (stopped.empty())
        return {};
    return "note: " + shownInput(inputPath) + ": " + stopped
        + "; the rest of the file was not read";
}

std::string checkNote(const std::string &inputPath, ReadingStop stop, std::ptrdiff_t stopLine)
{
    // Worded with "would", so it cannot share readingStopText, which tells what has happened.
    switch (stop) {
    case ReadingStop::EndOfFile:
        break;
    case ReadingStop::EmptyItem:
        return shownInput(inputPath) + ": the coding would stop at the empty item on line "
            + std::to_string(stopLine);
    case ReadingStop::ItemLimit:
        return shownInput(inputPath) + ": only the first " + std::to_string(MaxIndex)
            + " items would be read, up to line " + std::to_string(stopLine);
    }
    return {};
}

std::string windowUnreadNote(const std::string &inputPath, ReadingStop stop,
                             std::ptrdiff_t stopLine, std::ptrdiff_t restLine)
{
    const std::string shown = shownInput(inputPath);
    switch (stop) {
    case ReadingStop::EndOfFile:
        break;
    case ReadingStop::EmptyItem:
        return "The coding stopped at the empty item on line " + std::to_string(stopLine) + " of "
            + shown + "; the rest of the file was not converted.";
    // Names restLine, where the unread part begins, which blank lines may set well after stopLine.
    case ReadingStop::ItemLimit:
        return "Only the first " + std::to_string(MaxIndex) + " items of " + shown
            + " were converted; the rest, from line " + std::to_string(restLine) + " on, was not.";
    }
    return {};
}

// Meant for a stop before the end only: with EndOfFile the reason would begin at its semicolon.
// requireReadToTheEnd tests for that before it calls this.
runtime::RuntimeError unreadFailure(const std::string &inputPath, ReadingStop stop,
                                    std::ptrdiff_t stopLine)
{
    return {shownInput(inputPath), readingStopText(stop, stopLine) + "; nothing was written"};
}

} // namespace varomel::conversion

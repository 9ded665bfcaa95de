/*
 * Generates random inputs and work files, and checks the conversion, the filter and the text
 * reader on in-memory files. Each check returns the first mismatch as text, or an empty string.
 * checkRun works out the expected codes, judges the run by them, and passes the run's result or
 * its failure on to checkFilter as the standard for the filter. checkItemRead and
 * checkCharacterLineRead read the same bytes at several piece sizes and compare the lists, the
 * first with readmeItems, the second with a plain reading line by line. A RuntimeError counts as a
 * possible outcome only in checkRun's first run and in checkFilter; from other calls it reaches
 * the caller.
 */
#include "tests/support/RunInvariants.h"

#include "conversion/ConversionRun.h"
#include "conversion/FilterRun.h"
#include "runtime/RuntimeError.h"
#include "runtime/text/TextReader.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/MemoryTextFiles.h"
#include "tests/support/ReadmeRules.h"
#include "tests/support/TestTexts.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace varomel::testing {

// pieces counts picks from the table, not bytes or items: a pick adds one to four bytes, and
// neighbours can join, as "\r" followed by "\n" becomes one CRLF. Zero pieces give an empty input.
std::string generatedInput(TestRandom &random, std::size_t pieces)
{
    // The digits stand twice to weight the draw: 6 of the 21 entries are digits. The NUL is built
    // by count, because the literal "\0" would convert to an empty string.
    static const std::string pieceChoices[] = {"0",
                                               "1",
                                               "2",
                                               "0",
                                               "1",
                                               "2",
                                               ",",
                                               "\n",
                                               "\r\n",
                                               "\r",
                                               " ",
                                               "\t",
                                               "\"",
                                               "x",
                                               "\xEF\xBB\xBF",
                                               "\xFF",
                                               "\xC3",
                                               "\xC3\xA9",
                                               "\xF0\x9F\x98\x80",
                                               "\xFE\xFF",
                                               std::string(1, '\0')};
    std::string input;
    for (std::size_t i = 0; i < pieces; ++i)
        input += pieceChoices[random.bounded(std::size(pieceChoices))];
    return input;
}

std::string generatedWorkFile(TestRandom &random, std::size_t lines)
{
    // The empty start is listed three times among six, so about half the files begin without a
    // mark.
    static const std::string starts[] = {"", "", "", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
    // The entry ending in '1' is joined from two parts because a hex escape takes every hex digit
    // that follows: "\xA91" would be read as one escape.
    static const std::string oddLines[] = {"",
                                           "x",
                                           "01",
                                           "\r",
                                           "\r\r",
                                           "\xFF",
                                           "\x80",
                                           "\xC3",
                                           "\xE2\x82",
                                           "\xF0\x9F\x98",
                                           "\xC0\xAF",
                                           "\xED\xA0\x80",
                                           "\xC3\xA9",
                                           "\xE2\x82\xAC",
                                           "\xEF\xBF\xBD",
                                           "\xF0\x9F\x98\x80",
                                           std::string("\xC3\xA9") + '1',
                                           "\xEF\xBB\xBF",
                                           std::string(1, '\0')};
    std::string workFile = starts[random.bounded(std::size(starts))];
    for (std::size_t line = 0; line < lines; ++line) {
        // Mostly plain lines, as a work file's are, so that the odd ones meet the pieces' edges.
        workFile += random.bounded(4) != 0 ? std::string(1, "012"[random.bounded(3)])
                                           : oddLines[random.bounded(std::size(oddLines))];
        // Each line but the last gets its end without a draw; the last one gets it three times in
        // four, so a file whose final line is unfinished turns up too.
        if (line + 1 < lines || random.bounded(4) != 0)
            workFile += '\n';
    }
    return workFile;
}

namespace {

// Only items that came through readItem have an entry in lines; those taken many at a time appear
// in items alone. The places count from one.
struct ItemsAndLines
{
    std::vector<std::u16string> items;
    // The line of each item read alone, by its place among the items.
    std::vector<std::pair<size_t, std::ptrdiff_t>> lines;
};

// The items one by one, or the plain ones many at a time and the others one by one.
ItemsAndLines itemsReadInPieces(std::string_view input, std::ptrdiff_t pieceSize, bool manyAtOnce)
{
    runtime::MemorySource source(input);
    runtime::TextReader reader(source, "\"in.txt\"", pieceSize);
    ItemsAndLines read;
    // An item can hold no more characters than the input has bytes.
    const auto most = static_cast<std::ptrdiff_t>(input.size()) + 1;
    while (true) {
        // A batch may come back empty when the next item is not a plain one. The single readItem
        // below then takes that item, so each turn moves on.
        if (manyAtOnce) {
            std::vector<char16_t> characters;
            std::vector<std::uint32_t> ends;
            reader.readPlainItems(most, most, characters, ends);
            // ends holds running offsets into characters, not lengths: the characters "012" with
            // ends 1 and 3 give the items "0" and "12".
            std::uint32_t start = 0;
            for (const std::uint32_t end : ends) {
                read.items.emplace_back(characters.data() + start, end - start);
                start = end;
            }
        }
        // Asked after the batch, since the batch may have taken the last item; readItem must not
        // be called then.
        if (reader.atEnd())
            break;
        read.items.emplace_back(reader.readItem(most));
        // The size is taken after the item was added, which makes the place one-based: the first
        // item is recorded as 1.
        read.lines.emplace_back(read.items.size(), reader.itemLine());
    }
    return read;
}

// Call this only with lists that differ: for equal ones it would still return a sentence about
// their sizes. When one list is the start of the other, no item differs and the sizes tell it, as
// "2 items, not 3".
template<class Text>
std::string firstDifference(const std::vector<Text> &got, const std::vector<Text> &expected)
{
    const auto show = [](const Text &text) {
        // The choice is made at compile time, so each instantiation has only one return and the
        // lambda's result is std::string for both kinds of text.
        if constexpr (std::is_same_v<Text, std::u16string>)
            return utf8(text);
        else
            return text;
    };
    for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i) {
        if (got[i] != expected[i])
            return "item " + std::to_string(i + 1) + " is \"" + show(got[i]) + "\", not \""
                + show(expected[i]) + '"';
    }
    return std::to_string(got.size()) + " items, not " + std::to_string(expected.size());
}

// The filter on the same input, from standard input to standard output and from a file to a
// file: byte for byte what the run through the work file wrote, or a failure where it failed.
std::string checkFilter(std::string_view input, const std::optional<std::string> &workFileResult)
{
    // Each pass builds its own log and files, so a "lock" entry or an open file from the first
    // cannot be taken for one of the second.
    for (const bool streams : {true, false}) {
        std::vector<std::string> log;
        MemoryTextFiles files;
        files.log = &log;
        files.standardInput = input;
        files.disk["in.txt"] = input;
        // The old content is a marker: a filter that fails must leave it as it was.
        files.disk["out.txt"] = "old\n";
        FakeMessageBox messages(log);
        const std::string inputPath = streams ? "-" : "in.txt";
        const std::string outputPath = streams ? "-" : "out.txt";
        try {
            conversion::runFilter(inputPath, outputPath, {files, messages});
        } catch (const runtime::RuntimeError &error) {
            if (workFileResult)
                return "the filter failed where the run did not: " + error.message();
            if (!files.openNumbers().empty() || files.disk.at("out.txt") != "old\n")
                return "a failed filter left a file open or changed its output";
            // Failing is right here, but the other pass still has to fail as well.
            continue;
        }
        if (!workFileResult)
            return "the filter completed where the run failed";
        const std::string written = streams ? files.standardOutput : files.disk.at("out.txt");
        if (written != *workFileResult)
            return "the filter's codes differ from the run's";
        // A file that is replaced holds its folder; standard output holds none.
        const bool locked = std::find(log.begin(), log.end(), "lock") != log.end();
        // Two files are on the disk from the start, so a third would be a leftover. The lock must
        // be the opposite of streams: with files locked has to be true, with standard streams
        // false, and equal values are the error.
        if (files.disk.size() != 2 || locked == streams)
            return "the filter touched a file other than its output, or held the wrong folder";
    }
    return {};
}

} // namespace

std::string checkRun(std::string_view input)
{
    const std::string oldResult = "old\n";
    std::vector<std::string> log;
    MemoryTextFiles files;
    files.log = &log;
    files.disk["in.txt"] = input;
    files.disk["Varomel.txt"] = oldResult;
    FakeMessageBox messages(log);

    // No value means that the input passes a limit and the run has to fail. It is worked out
    // before the run because both outcomes below are judged by it.
    const std::optional<std::vector<std::string>> expected = readmeCodes(input);
    try {
        conversion::runConversion("in.txt", {files, messages});
    } catch (const runtime::RuntimeError &error) {
        if (expected)
            return "the run failed: " + error.message();
        if (!files.openNumbers().empty() || files.disk.contains("Convert.txt") || files.locked())
            return "a failed run left files open, a work file or the lock behind";
        if (files.disk.at("Varomel.txt") != oldResult)
            return "a failed run changed the result file";
        // The empty optional tells checkFilter that it must see a failure in both of its passes.
        return checkFilter(input, std::nullopt);
    }
    if (!expected)
        return "the run completed on more than it may code";
    if (files.disk.contains("Convert.txt") || files.locked())
        return "a completed run left the work file or the lock behind";
    // split gives one part more than there are separators: "1\n2\n" becomes "1", "2" and "". The
    // empty last part proves the final line end and is dropped before the comparison; an empty
    // result file leaves no lines at all.
    std::vector<std::string> lines = split(files.disk.at("Varomel.txt"), '\n');
    if (!lines.back().empty())
        return "the last line of the result has no line end";
    lines.pop_back();
    if (lines != *expected)
        return "the codes differ from the README's: " + firstDifference(lines, *expected);
    // Read in pieces of a few bytes, every item and every line of the work file meets an edge.
    MemoryTextFiles small;
    // This second set of files starts without a Varomel.txt, so the run also has to create its
    // result where none stood before.
    small.pieceSize = 3;
    small.disk["in.txt"] = input;
    FakeMessageBox quiet(log);
    // Outside any try: the same input has just completed, so a RuntimeError here leaves checkRun
    // as an exception, not as a returned text.
    conversion::runConversion("in.txt", {small, quiet});
    if (small.disk.at("Varomel.txt") != files.disk.at("Varomel.txt"))
        return "read in pieces of 3 bytes, the codes differ";
    return checkFilter(input, files.disk.at("Varomel.txt"));
}

std::string checkItemRead(std::string_view input)
{
    const std::vector<std::u16string> expected = readmeItems(input);
    // This reading comes first because it is also the reference for line numbers: read one by one,
    // every item has an entry in its lines.
    const ItemsAndLines oneByOne = itemsReadInPieces(input, runtime::ReadPieceSize, false);
    if (oneByOne.items != expected)
        return "read in pieces of the real size, " + firstDifference(oneByOne.items, expected);
    for (const bool manyAtOnce : {false, true}) {
        for (const std::ptrdiff_t pieceSize : PieceSizes) {
            const ItemsAndLines read = itemsReadInPieces(input, pieceSize, manyAtOnce);
            const std::string how = "read in pieces of " + std::to_string(pieceSize) + " bytes"
                + (manyAtOnce ? ", the plain items many at a time, " : ", ");
            // The items are compared before the lines: once both lists equal expected, each
            // recorded place is sure to have an entry in oneByOne.lines.
            if (read.items != expected)
                return how + firstDifference(read.items, expected);
            // Read one by one, every item has its line.
            for (const auto &[item, line] : read.lines) {
                // Places count from one and the vector from zero, so item 3 is compared with
                // lines[2].
                if (const std::ptrdiff_t alone = oneByOne.lines[item - 1].second; line != alone)
                    return how + "item " + std::to_string(item) + " is on line "
                        + std::to_string(line) + ", not " + std::to_string(alone);
            }
        }
    }
    return {};
}

namespace {

// The lines to the end, each one by readLine, or those of one ASCII character many at a time, by
// turns from the bytes and as characters, and the others by readLine.
std::vector<std::u16string> linesReadInPieces(std::string_view workFile, std::ptrdiff_t pieceSize,
                                              bool manyAtOnce)
{
    runtime::MemorySource source(workFile);
    runtime::TextReader reader(source, "\"Convert.txt\"", pieceSize);
    // A line holds no more characters than the file has bytes.
    const auto most = static_cast<std::ptrdiff_t>(workFile.size()) + 1;
    std::vector<std::u16string> lines;
    // The two ways of reading many lines take turns, with one readLine after each, so the reader
    // is also tried on the change from one way to the other.
    for (bool asBytes = true; true; asBytes = !asBytes) {
        if (manyAtOnce && asBytes) {
            std::string characters(static_cast<size_t>(most), '\0');
            // The count returned sets the length, not a terminator, so a line holding a NUL
            // character is kept.
            characters.resize(static_cast<size_t>(reader.readCharacterBytes(characters)));
            // Going through unsigned char stops sign extension: where char is signed, the byte
            // 0x80 would otherwise become 0xFF80.
            for (const char character : characters)
                lines.emplace_back(1, static_cast<char16_t>(static_cast<unsigned char>(character)));
        } else if (manyAtOnce) {
            std::vector<char16_t> characters;
            std::vector<std::uint32_t> ends;
            reader.readCharacterLines(most, characters, ends);
            std::uint32_t start = 0;
            // As with items, ends are running offsets, and each line starts where the one before
            // it ended.
            for (const std::uint32_t end : ends) {
                lines.emplace_back(characters.data() + start, end - start);
                start = end;
            }
        }
        if (reader.atEnd())
            break;
        lines.emplace_back(reader.readLine(most));
    }
    return lines;
}

} // namespace

// The reference is the reader itself, going line by line at the real piece size. This check
// therefore proves that the ways of reading agree, not that the lines are right in themselves.
std::string checkCharacterLineRead(std::string_view workFile)
{
    const std::vector<std::u16string> expected
        = linesReadInPieces(workFile, runtime::ReadPieceSize, false);
    // The real size joins the list so that reading many lines at a time is tried at that size too.
    std::vector<std::ptrdiff_t> pieceSizes(std::begin(PieceSizes), std::end(PieceSizes));
    pieceSizes.push_back(runtime::ReadPieceSize);
    for (const bool manyAtOnce : {true, false}) {
        for (const std::ptrdiff_t pieceSize : pieceSizes) {
            const std::vector<std::u16string> read
                = linesReadInPieces(workFile, pieceSize, manyAtOnce);
            if (read != expected) {
                return "read in pieces of " + std::to_string(pieceSize) + " bytes"
                    + (manyAtOnce ? ", the plain lines many at a time, " : ", ")
                    + firstDifference(read, expected);
            }
        }
    }
    return {};
}

} // namespace varomel::testing

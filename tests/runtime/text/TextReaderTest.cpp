// The item read and the line read: how a file is divided and decoded.
#include "runtime/text/TextReader.h"
#include "runtime/RuntimeError.h"
#include "runtime/text/Texts.h"
#include "tests/support/CaseNames.h"
#include "tests/support/FailureOf.h"
#include "tests/support/RunInvariants.h"
#include "tests/support/TestRandom.h"
#include "tests/support/TestTexts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varomel::runtime {
namespace {

using testing::PrintTo;

// Reads until atEnd() says so, so the number of items shows what the end of the file yields: "01,"
// gives two items, "01\n" only one. Each item is stored as a string of its own before the next
// read. bytes is only viewed, so the caller's string has to live until the call returns.
std::vector<std::u16string> readAllItems(std::string_view bytes, std::ptrdiff_t maxLength = 1000)
{
    MemorySource source(bytes);
    TextReader reader(source, "\"in.txt\"");
    std::vector<std::u16string> items;
    while (!reader.atEnd())
        items.emplace_back(reader.readItem(maxLength));
    return items;
}

// One file and the items it must give. The name becomes part of the test's name, so it has to be
// unique and hold only letters, digits and underscores.
struct ItemCase
{
    const char *name;
    // Where the bytes include a NUL, the case passes the length too, since a bare literal would
    // end at the first NUL.
    std::string bytes;
    std::vector<std::u16string> items;
};

class ItemReadTest : public ::testing::TestWithParam<ItemCase>
{
};

TEST_P(ItemReadTest, DividesTheFileIntoItems)
{
    EXPECT_EQ(readAllItems(GetParam().bytes), GetParam().items);
}

// A string rather than a character, so that u"0" + Replacement + u"1" joins strings.
const std::u16string Replacement(1, ReplacementCharacter);

// A comma promises another item, even an empty one at the end of the file, while a line end only
// closes its line. Literals are split where a digit follows an escape: "\xBF" "01" in one piece
// would be read as a longer hex escape, and "\0" "1" as an octal one. The UTF-16 files are 10
// bytes: the mark and four code units of two bytes. A sequence cut short gives one replacement for
// each of its bytes, so "\xE2\x82" gives two.
INSTANTIATE_TEST_SUITE_P(
    Items, ItemReadTest,
    ::testing::Values(
        ItemCase {"empty_file", "", {}}, ItemCase {"one_line_with_end", "0120\n", {u"0120"}},
        ItemCase {"one_line_without_end", "0120", {u"0120"}},
        ItemCase {"lines", "0120\n21\n", {u"0120", u"21"}},
        ItemCase {"crlf_line_ends", "01\r\n2\r\n", {u"01", u"2"}},
        ItemCase {"lone_cr_line_ends", "01\r2\r", {u"01", u"2"}},
        ItemCase {"commas", "01,2,,1\n", {u"01", u"2", u"", u"1"}},
        ItemCase {"comma_before_line_end", "01,\n2", {u"01", u"", u"2"}},
        ItemCase {"comma_at_end_of_file", "01,", {u"01", u""}},
        ItemCase {"empty_line", "01\n\n2\n", {u"01", u"", u"2"}},
        ItemCase {"only_a_line_end", "\n", {u""}},
        ItemCase {"blanks_around_items", " \t0 1\t , 2 \n", {u"0 1", u"2"}},
        ItemCase {"line_of_blanks", "1\n  \t\n2", {u"1", u"", u"2"}},
        ItemCase {"quoted_item", "\" 0,1 \",2\n", {u" 0,1 ", u"2"}},
        ItemCase {"text_after_closing_quote", "\"01\"xy, 2\n", {u"01", u"2"}},
        ItemCase {"unclosed_quote_ends_at_line_end", "\"01\n2", {u"01", u"2"}},
        ItemCase {"quote_inside_item", "0\"1\n", {u"0\"1"}},
        ItemCase {"utf8_bom",
                  "\xEF\xBB\xBF"
                  "01\n",
                  {u"01"}},
        ItemCase {"utf16le",
                  std::string("\xFF\xFE"
                              "0\0"
                              "1\0"
                              "\n\0"
                              "2\0",
                              10),
                  {u"01", u"2"}},
        ItemCase {"utf16be",
                  std::string("\xFE\xFF\0"
                              "0\0"
                              "1\0"
                              "\n\0"
                              "2",
                              10),
                  {u"01", u"2"}},
        ItemCase {"four_byte_utf8",
                  "1\xF0\x90\x80\x80"
                  "2\n",
                  {u"1\U000100002"}},
        ItemCase {"invalid_utf8",
                  "0\xFF"
                  "1\n",
                  {u"0" + Replacement + u"1"}},
        ItemCase {"truncated_utf8_at_end", "01\xE2\x82", {u"01" + Replacement + Replacement}},
        ItemCase {"nul_bytes",
                  std::string("0\0"
                              "1",
                              3),
                  {std::u16string(u"0\0"
                                  u"1",
                                  3)}}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST(ItemRead, ALongItemIsCutJustPastTheLimit)
{
    // Exactly at the limit, the item comes whole.
    EXPECT_EQ(readAllItems("0123456789\n", 10), std::vector<std::u16string>({u"0123456789"}));
    // Fourteen digits come back as eleven, the limit and one more, so a length over the limit
    // tells a cut item from one that just fits. Only the first item is compared here.
    EXPECT_EQ(readAllItems("01234567890123\n", 10).front(), u"01234567890");
    // Blanks count as soon as something follows them; blanks that end the item do not.
    EXPECT_EQ(readAllItems("1" + std::string(50, ' ') + "\n2", 10),
              std::vector<std::u16string>({u"1", u"2"}));
    // The 2 makes the 50 blanks part of the item, which is then cut to the 1 and ten blanks.
    EXPECT_EQ(readAllItems("1" + std::string(50, ' ') + "2", 10).front().size(), 11U);
    // A character of two code units counts once.
    EXPECT_EQ(readAllItems("\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 2).front().size(), 4U);
}

TEST(ItemRead, ReadsAcrossThePiecesItDecodes)
{
    // Long enough to be decoded in several pieces, with a character split between two.
    std::string bytes(ReadPieceSize - 1, '1');
    // After ReadPieceSize - 1 ones, \xC3 is the last byte of the first ReadPieceSize bytes and
    // \xA9 the first byte after them.
    bytes += "\xC3\xA9" + std::string(10, '2') + "\n3";
    // The limit has to be above the first item's ReadPieceSize + 10 characters, or the item would
    // be cut and its length would say nothing about the split.
    const std::vector<std::u16string> items = readAllItems(bytes, 200000);
    ASSERT_EQ(items.size(), 2U);
    // The two bytes of the split character count as one code unit; a decoder that lost its state
    // at the edge would give replacements instead.
    EXPECT_EQ(items[0].size(), size_t(ReadPieceSize - 1 + 1 + 10));
    EXPECT_EQ(items[0][ReadPieceSize - 1], char16_t(0xE9));
    EXPECT_EQ(items[1], u"3");
}

// Bytes that a piece edge may cut: invalid bytes, sequences cut short, overlong or encoding a
// surrogate, whole sequences of every length, and a separator of two characters.
const std::string Awkward[]
    = {"\xFF",         "\x80",     "\xE2\x82",     "\xE2\x82\xAC", "\xC3\xA9", "\xF0\x9F\x98\x80",
       "\xF0\x9F\x98", "\xC0\xAF", "\xED\xA0\x80", "\r\n",         "\"",       " "};

// The bytes as a failure shows them, two digits and a blank for each, at most the first 80:
// "\xFF\n" becomes "ff 0a ".
std::string hex(std::string_view bytes)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string shown;
    for (const char byte : bytes.substr(0, 80)) {
        // A plain char may be signed; \xFF would then be -1 and index before Digits.
        const auto value = static_cast<unsigned char>(byte);
        shown += {Digits[value >> 4], Digits[value & 15], ' '};
    }
    return shown;
}

TEST(ItemRead, GivesTheReadmesItemsWhateverThePieceSize)
{
    // Short inputs put every byte near the edge of some small piece.
    testing::TestRandom random(20261218);
    // The results are used as indexes, so they have to stay below most: bounded(8) picks among the
    // eight entries of plain.
    const auto bounded = [&](size_t most) { return size_t(random.bounded(most)); };
    const std::string plain[] = {"0", "1", "2", "a", ",", "\n", "\r", "\t"};
    for (int round = 0; round < 3000; ++round) {
        // Every fifth input starts with the UTF-16 little-endian mark, so the same parts are taken
        // two bytes to a unit, and an odd number of them leaves half a unit at the end.
        std::string input = round % 5 == 0 ? std::string("\xFF\xFE") : std::string();
        const size_t parts = bounded(24);
        for (size_t part = 0; part < parts; ++part)
            input += bounded(2) == 0 ? plain[bounded(8)] : Awkward[bounded(std::size(Awkward))];
        // An empty string means that the check held; otherwise the text says what differed, and
        // the bytes are shown beside it.
        ASSERT_EQ(testing::checkItemRead(input), std::string()) << hex(input);
    }
    // Long ones put each awkward sequence across the edges of the larger pieces.
    for (const std::ptrdiff_t edge : {std::ptrdiff_t(4096), ReadPieceSize}) {
        // A sequence of four bytes ends right at the edge with offset -4, is cut by it from -3 to
        // -1, and starts on it with 0.
        for (std::ptrdiff_t offset = -4; offset <= 3; ++offset) {
            for (const std::string &bytes : Awkward) {
                // The filler may end inside an item or after a comma: 4095 bytes end with the
                // comma, so the sequence starts an item, while 4094 end with the 2, so it
                // continues one. What follows checks that the division is back in step, with an
                // empty item and a last line without an end.
                const std::string input = testing::repeated("12,", size_t(edge / 3 + 1))
                                              .substr(0, size_t(edge + offset))
                    + bytes + "1,\n2";
                ASSERT_EQ(testing::checkItemRead(input), std::string())
                    << "at " << edge + offset << ": " << hex(bytes);
            }
        }
    }
}

TEST(LineRead, TakesTheLinesOfOneCharacterManyAtATimeAsItReadsThemOneByOne)
{
    // Short files put every line near the edge of some small piece.
    testing::TestRandom random(20261231);
    for (int round = 0; round < 2000; ++round) {
        const std::string workFile = testing::generatedWorkFile(random, size_t(random.bounded(24)));
        ASSERT_EQ(testing::checkCharacterLineRead(workFile), std::string()) << hex(workFile);
    }
    // Long ones put each awkward line across the edges of the larger pieces, where a piece is
    // taken many lines at once.
    for (const std::ptrdiff_t edge : {std::ptrdiff_t(4096), ReadPieceSize}) {
        for (std::ptrdiff_t offset = -4; offset <= 3; ++offset) {
            for (const std::string &bytes : Awkward) {
                // An odd length of filler ends with a 1 that has no line end, so the sequence
                // makes that line longer than one character; an even one lets it start a line of
                // its own. The plain lines after it show whether the reader finds its way back to
                // lines of one character.
                const std::string workFile = testing::repeated("1\n", size_t(edge / 2 + 1))
                                                 .substr(0, size_t(edge + offset))
                    + bytes + "\n2\n" + testing::repeated("0\n", 8);
                ASSERT_EQ(testing::checkCharacterLineRead(workFile), std::string())
                    << "at " << edge + offset << ": " << hex(bytes);
            }
        }
    }
}

TEST(LineRead, GivesBackEachLineAsItWasWritten)
{
    // A comma, a quote and a blank are plain text to readLine, where readItem would divide,
    // unquote or strip them.
    MemorySource source("0\n,\n\"\n \n\xF0\x9F\x98\x80\n");
    TextReader reader(source, "\"Convert.txt\"");
    std::vector<std::u16string> lines;
    lines.reserve(5);
    for (int i = 0; i < 5; ++i)
        lines.emplace_back(reader.readLine(1));
    // The last line is two code units long and still comes whole under a limit of 1, since the
    // limit counts characters.
    EXPECT_EQ(lines, std::vector<std::u16string>({u"0", u",", u"\"", u" ", u"\U0001F600"}));
    EXPECT_TRUE(reader.atEnd());
    // The message has to carry the name just as the reader was given it, its quotes included.
    EXPECT_TRUE(testing::failureOf([&] {
                    reader.readLine(1);
                }).starts_with("cannot read \"Convert.txt\": "))
        << "a read past the end must fail";
}

} // namespace
} // namespace varomel::runtime

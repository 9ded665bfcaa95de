#include "conversion/ItemCodes.h"

#include "conversion/DigitPairCodes.h"
#include "conversion/RunWords.h"
#include "runtime/RuntimeError.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>

namespace varomel::conversion {

namespace {

using Size = std::ptrdiff_t;

// The room an input's characters and items are first given, a small input's all.
constexpr size_t FirstRoom = 1024;

// The codes as lines, each against the one before it, exactly as the code table gives them:
// looked up by the two characters' digits, 3 for any character that is no digit. Each line is
// copied whole from the table as four bytes, and the next one begins where it ends.
class CodeLines
{
public:
    // Room for the longest lines of so many characters, and the four bytes that the last copy
    // may write past their end; written before it is read, so never filled in advance.
    explicit CodeLines(size_t characters)
        : m_lines(std::make_unique_for_overwrite<char[]>(characters * 4 + 4))
        , m_end(m_lines.get())
    {
    }

    // A character's digit: 0 to 2, or 3 for any character that is no digit.
    static size_t digitOf(char16_t unit) { return unit >= u'0' && unit <= u'2' ? unit - u'0' : 3; }

    void add(size_t digit)
    {
        const Line &line = m_table[m_previous][digit];
        std::memcpy(m_end, line.bytes, sizeof line.bytes);
        m_end += line.length;
        m_previous = digit;
    }

    std::string_view lines() const
    {
        return {m_lines.get(), static_cast<size_t>(m_end - m_lines.get())};
    }

private:
    struct Line
    {
        char bytes[4];
        size_t length;
    };
    using Table = std::array<std::array<Line, 4>, 4>;

    static const Table &table()
    {
        static const Table lines = [] {
            Table made {};
            static constexpr char16_t Digits[4] = {u'0', u'1', u'2', u'x'};
            for (size_t previous = 0; previous < 4; ++previous) {
                for (size_t current = 0; current < 4; ++current) {
                    const std::u16string_view code
                        = CodeForPair({&Digits[current], 1}, {&Digits[previous], 1});
                    Line &line = made[previous][current];
                    std::copy(code.begin(), code.end(), line.bytes);
                    line.bytes[code.size()] = '\n';
                    line.length = code.size() + 1;
                }
            }
            return made;
        }();
        return lines;
    }

    const Table &m_table = table();
    std::unique_ptr<char[]> m_lines;
    char *m_end;
    // What precedes the first character is no digit.
    size_t m_previous = 3;
};

// Writes the codes of characters that are all ASCII, from the table's whole lines; their count.
template<class Characters>
Size writeAsciiCodesOf(runtime::TextFiles &files, int fileNumber, const Characters &characters)
{
    CodeLines codes(characters.size());
    for (const auto character : characters)
        codes.add(CodeLines::digitOf(static_cast<char16_t>(character)));
    files.writeAsciiLines(fileNumber, codes.lines());
    return static_cast<Size>(characters.size());
}

} // namespace

void requireReadToTheEnd(const std::string &inputPath, const ItemsRead &items,
                         LeftUnread leftUnread)
{
    if (leftUnread == LeftUnread::Fails && items.stop != ReadingStop::EndOfFile)
        throw unreadFailure(inputPath, items.stop, items.stopLine);
}

void failConversion(const std::string &inputPath, const std::string &reason)
{
    throw runtime::RuntimeError("cannot convert " + shownInput(inputPath), reason);
}

// Reads only what can still be coded: the reading stops at the first empty item, since nothing
// after it is coded, and an item that would take the characters past the limit is read only as
// far as it shows that. The characters and the ends of the items grow with what is read: a
// batch of small inputs neither takes nor gives back room for all that could be coded with each.
ItemsRead readItems(runtime::TextFiles &files, const std::string &inputPath)
{
    ItemsRead items;
    items.characters.reserve(FirstRoom);
    items.itemEnds.reserve(FirstRoom);
    Size charsRead = 0;
    Size itemCount = 0;
    while (itemCount < MaxIndex) {
        // The plain items, many at a time; then one that is not, or the end of what is read.
        const size_t before = items.characters.size();
        const Size plainItems
            = files.readPlainItems(ReadFileNumber, MaxIndex - itemCount, MaxIndex - charsRead,
                                   items.characters, items.itemEnds);
        if (plainItems > 0) {
            itemCount += plainItems;
            items.lastLine = files.itemLine(ReadFileNumber);
        }
        charsRead += static_cast<Size>(items.characters.size() - before);
        if (itemCount == MaxIndex)
            break;
        if (files.atEnd(ReadFileNumber))
            return items;
        const Size room = MaxIndex - charsRead;
        const std::u16string_view item = files.readItem(ReadFileNumber, room);
        if (item.empty()) {
            if (!files.atEnd(ReadFileNumber)) {
                items.stop = ReadingStop::EmptyItem;
                items.stopLine = files.itemLine(ReadFileNumber);
            }
            return items;
        }
        const Size length = runtime::characterCount(item);
        if (length > room) {
            failConversion(inputPath,
                           (charsRead == 0 ? "an item of more than " : "more than ")
                               + std::to_string(MaxIndex) + " characters");
        }
        charsRead += length;
        for (const char16_t unit : item) {
            items.characters.push_back(unit);
            items.units |= unit;
        }
        items.itemEnds.push_back(static_cast<std::uint32_t>(items.characters.size()));
        ++itemCount;
        // Asked once the item's text, which the next operation may move, is copied.
        items.lastLine = files.itemLine(ReadFileNumber);
    }
    if (files.atEnd(ReadFileNumber))
        return items;
    // What follows the last item that may be read decides: blanks, a blank line or a final
    // comma before the end are no item; an empty item with more after it stops the coding there
    // all the same; only an item is left unread by the limit.
    const Size lastLine = files.itemLine(ReadFileNumber);
    if (files.readItem(ReadFileNumber, 0).empty()) {
        if (!files.atEnd(ReadFileNumber)) {
            items.stop = ReadingStop::EmptyItem;
            items.stopLine = files.itemLine(ReadFileNumber);
        }
        return items;
    }
    items.stop = ReadingStop::ItemLimit;
    items.stopLine = lastLine;
    items.restLine = files.itemLine(ReadFileNumber);
    return items;
}

// Writes the code of every character of the items, against the one before it, as a line; the
// number of codes.
Size writeCodes(runtime::TextFiles &files, int fileNumber, const ItemsRead &items)
{
    if (items.units < 0x80)
        return writeAsciiCodesOf(files, fileNumber, items.characters);
    PairCoder coder;
    Size codes = 0;
    forEachItemCharacter(items, [&](std::u16string_view itemChar) {
        files.writeLine(fileNumber, coder.code(itemChar));
        ++codes;
    });
    return codes;
}

Size writeAsciiCodes(runtime::TextFiles &files, int fileNumber, std::string_view characters)
{
    return writeAsciiCodesOf(files, fileNumber, characters);
}

} // namespace varomel::conversion

// The items of an input as the run reads them, and the codes written for their characters.
#pragma once

#include "conversion/ConversionRun.h"
#include "conversion/DigitPairCodes.h"
#include "runtime/files/TextFiles.h"
#include "runtime/text/Texts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varomel::conversion {

// The items read, end to end, with the place where each ends: a character never runs across
// two items, not even the two halves of a surrogate pair that a UTF-16 file may split between
// them.
struct ItemsRead
{
    std::vector<char16_t> characters;
    // Every code unit together, or'ed: below 0x80 where all are ASCII.
    char16_t units = 0;
    // At most 2 * MaxIndex code units in all, so an end fits in 32 bits.
    std::vector<std::uint32_t> itemEnds;
    ReadingStop stop = ReadingStop::EndOfFile;
    std::ptrdiff_t stopLine = 0;
    // For ItemLimit: the line of the first item left unread.
    std::ptrdiff_t restLine = 0;
    // The line of the last item coded; 0 where none was.
    std::ptrdiff_t lastLine = 0;
};

// With LeftUnread::Fails, refuses what the reading did not take to its end, before anything is
// written.
void requireReadToTheEnd(const std::string &inputPath, const ItemsRead &items,
                         LeftUnread leftUnread);

// Fails the conversion of the input: "cannot convert "in.txt": REASON".
[[noreturn]] void failConversion(const std::string &inputPath, const std::string &reason);

// Reads the items of the open input (ReadFileNumber) that can still be coded: up to the first
// empty item, at most MaxIndex of them and MaxIndex characters in all; an item that would take
// the characters past the limit fails the run, naming inputPath.
ItemsRead readItems(runtime::TextFiles &files, const std::string &inputPath);

// Writes the code of every character of the items, against the one before it, as a line; the
// number of codes.
std::ptrdiff_t writeCodes(runtime::TextFiles &files, int fileNumber, const ItemsRead &items);
// The same of ASCII characters, each one byte.
std::ptrdiff_t writeAsciiCodes(runtime::TextFiles &files, int fileNumber,
                               std::string_view characters);

// Gives each character's code against the one before it.
class PairCoder
{
public:
    std::u16string_view code(std::u16string_view character)
    {
        const std::u16string_view result = CodeForPair(character, m_prevChar);
        // A character is at most two code units, so the one before fits in a place of its own.
        std::copy(character.begin(), character.end(), m_prevUnits);
        m_prevChar = std::u16string_view(m_prevUnits, character.size());
        return result;
    }

private:
    char16_t m_prevUnits[2] = {};
    std::u16string_view m_prevChar = NoCode;
};

// Every character of the items, in order, one at a time.
template<class Visit> void forEachItemCharacter(const ItemsRead &items, Visit visit)
{
    size_t itemStart = 0;
    for (const std::uint32_t itemEnd : items.itemEnds) {
        const std::u16string_view item(items.characters.data() + itemStart, itemEnd - itemStart);
        runtime::forEachCharacter(item, visit);
        itemStart = itemEnd;
    }
}

} // namespace varomel::conversion

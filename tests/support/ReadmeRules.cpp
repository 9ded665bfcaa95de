/*
 * Decodes bytes to UTF-16 text, splits the text into items at commas and line ends, and gives each
 * character a three-digit code or "X", looked up by that character and the one before it. Data
 * runs one way: readmeDecode feeds readmeItemsOnLines, readmeItems drops its line numbers,
 * readmeCodes codes those items, and readmeResultFile and readmeInfoRecord shape the outcome.
 * Calls share no changing state, so each starts again from the bytes; readmeInfoRecord decodes
 * them twice, once for the codes and once for the items.
 */
#include "tests/support/ReadmeRules.h"

#include <algorithm>
#include <map>
#include <utility>

namespace varomel::testing {

namespace {

constexpr char16_t Replacement = 0xFFFD;

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The character that the well-formed sequence at i makes, and its length; nothing when the
// byte at i does not begin one.
std::optional<std::pair<char32_t, int>> sequenceAt(std::string_view bytes, size_t i)
{
    // The caller must pass i below bytes.size(). The cast matters because a plain char may be
    // signed, which would upset the range checks on bytes from 0x80 up.
    const auto lead = static_cast<unsigned char>(bytes[i]);
    int length = 0;
    char32_t value = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return std::nullopt;
    }
    // A sequence cut off by the end is refused whole. The caller then steps one byte at a time, so
    // a final E2 82 becomes two replacements.
    if (i + static_cast<size_t>(length) > bytes.size())
        return std::nullopt;
    for (int k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]);
        if (!isContinuation(next))
            return std::nullopt;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = value << 6 | (next & 0x3F);
    }
    // Indexed by length, to refuse a value written with more bytes than it needs: C0 80 gives 0,
    // below the 0x80 that two bytes must reach.
    static const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return std::pair {value, length};
}

void appendCharacter(std::u16string &text, char32_t character)
{
    // A character past 0xFFFF takes two units: 0x1F600 less 0x10000 is 0xF600, which gives 0xD83D
    // and 0xDE00.
    if (character >= 0x10000) {
        text += static_cast<char16_t>(0xD800 + ((character - 0x10000) >> 10));
        text += static_cast<char16_t>(0xDC00 + ((character - 0x10000) & 0x3FF));
    } else {
        text += static_cast<char16_t>(character);
    }
}

bool isHigh(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLow(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

bool endsItem(char16_t c)
{
    return c == u',' || c == u'\n' || c == u'\r';
}

size_t characters(const std::u16string &text)
{
    // A surrogate without its partner counts as one character; UTF-16 input can hold one, since
    // its units are not checked when decoded.
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (isHigh(text[i]) && i + 1 < text.size() && isLow(text[i + 1]))
            ++i;
        ++count;
    }
    return count;
}

} // namespace

std::u16string readmeDecode(std::string_view bytes)
{
    std::u16string text;
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        const bool little = bytes.starts_with("\xFF\xFE");
        size_t i = 2;
        for (; i + 1 < bytes.size(); i += 2) {
            const auto first = static_cast<unsigned char>(bytes[i]);
            const auto second = static_cast<unsigned char>(bytes[i + 1]);
            text += static_cast<char16_t>(little ? second << 8 | first : first << 8 | second);
        }
        // An odd byte left at the end cannot make a unit, so it becomes one replacement.
        if (i < bytes.size())
            text += Replacement;
        return text;
    }
    // The mark is skipped only at the start; the same three bytes further on decode as a
    // character.
    size_t i = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            text += static_cast<char16_t>(byte);
            ++i;
        } else if (const auto sequence = sequenceAt(bytes, i)) {
            appendCharacter(text, sequence->first);
            i += sequence->second;
        } else {
            text += Replacement;
            ++i;
        }
    }
    return text;
}

std::vector<ReadmeItem> readmeItemsOnLines(std::string_view bytes)
{
    const std::u16string text = readmeDecode(bytes);
    const size_t n = text.size();
    std::vector<ReadmeItem> items;
    size_t i = 0;
    std::ptrdiff_t line = 1;
    while (i < n) {
        while (i < n && isBlank(text[i]))
            ++i;
        std::u16string item;
        if (i < n && text[i] == u'"') {
            const size_t start = ++i;
            // Commas and blanks stay inside a quoted item, but a line end closes it even without
            // its second quote, so no item spans lines.
            while (i < n && text[i] != u'"' && text[i] != u'\n' && text[i] != u'\r')
                ++i;
            item = text.substr(start, i - start);
            if (i < n && text[i] == u'"')
                ++i;
            // Whatever follows the closing quote is dropped up to the separator: "a"b, gives a.
            while (i < n && !endsItem(text[i]))
                ++i;
        } else {
            const size_t start = i;
            while (i < n && !endsItem(text[i]))
                ++i;
            item = text.substr(start, i - start);
            while (!item.empty() && isBlank(item.back()))
                item.pop_back();
        }
        items.push_back({item, line});
        // Text ending in a line end leaves the outer loop without another item, so "a" and "a\n"
        // both give one.
        if (i == n)
            break;
        if (text[i] == u',') {
            ++i;
            // A comma at the very end still has an item after it, an empty one.
            if (i == n)
                items.push_back({{}, line});
        } else {
            const bool carriageReturn = text[i] == u'\r';
            ++i;
            // CR and LF together are one line end; taken apart they would add an empty item and
            // count an extra line.
            if (carriageReturn && i < n && text[i] == u'\n')
                ++i;
            ++line;
        }
    }
    return items;
}

std::vector<std::u16string> readmeItems(std::string_view bytes)
{
    std::vector<std::u16string> items;
    for (ReadmeItem &item : readmeItemsOnLines(bytes))
        items.push_back(std::move(item.text));
    return items;
}

std::optional<std::string> readmeInfoRecord(std::string_view bytes)
{
    const std::optional<std::vector<std::string>> codes = readmeCodes(bytes);
    if (!codes)
        return std::nullopt;
    // Must equal the limit in readmeCodes, or the item count and the codes would describe
    // different stretches of the file.
    constexpr size_t Limit = 250000;
    const std::vector<ReadmeItem> items = readmeItemsOnLines(bytes);
    size_t coded = 0;
    std::ptrdiff_t line = 0;
    std::string state = "whole";
    // The items up to the first empty one, at most Limit of them; then what follows decides: an
    // empty item with more after it stops the coding, an item beyond the limit is cut.
    while (coded < items.size() && coded < Limit && !items[coded].text.empty())
        line = items[coded++].line;
    if (coded < items.size()) {
        // For 1,2,,3 on one line, two items are coded and the state is "stopped", at the line of
        // the empty item. An empty item that comes last leaves "whole".
        if (items[coded].text.empty() && coded + 1 < items.size()) {
            state = "stopped";
            line = items[coded].line;
        } else if (!items[coded].text.empty()) {
            state = "cut";
        }
    }
    const auto noCodes = std::count(codes->begin(), codes->end(), "X");
    return std::to_string(codes->size()) + '\t' + std::to_string(noCodes) + '\t'
        + std::to_string(coded) + '\t' + std::to_string(line) + '\t' + state;
}

std::optional<std::vector<std::string>> readmeCodes(std::string_view bytes)
{
    static const std::map<std::pair<std::u16string, std::u16string>, std::string> table = {
        {{u"0", u"0"}, "X"},   {{u"0", u"1"}, "010"}, {{u"0", u"2"}, "110"},
        {{u"1", u"0"}, "001"}, {{u"1", u"1"}, "000"}, {{u"1", u"2"}, "011"},
        {{u"2", u"0"}, "101"}, {{u"2", u"1"}, "100"}, {{u"2", u"2"}, "111"},
    };
    constexpr size_t Limit = 250000;
    std::vector<std::u16string> items = readmeItems(bytes);
    // Too many items are merely cut, while too many characters below make the whole call fail.
    if (items.size() > Limit)
        items.resize(Limit);
    std::vector<std::u16string> characterList;
    size_t total = 0;
    for (const std::u16string &item : items) {
        if (item.empty())
            break;
        total += characters(item);
        if (total > Limit)
            return std::nullopt;
        for (size_t i = 0; i < item.size(); ++i) {
            // A surrogate pair is kept together as one character, matching how characters()
            // counted it.
            const bool pair = isHigh(item[i]) && i + 1 < item.size() && isLow(item[i + 1]);
            characterList.push_back(item.substr(i, pair ? 2 : 1));
            i += pair ? 1 : 0;
        }
    }
    std::vector<std::string> codes;
    // Carried across items, so "0,1" codes like "01": X, then 010. It starts empty, which matches
    // no row, so the first character is always X.
    std::u16string before;
    for (const std::u16string &character : characterList) {
        // The table is laid out by the character before (rows) and this one (columns).
        const auto found = table.find({before, character});
        codes.push_back(found == table.end() ? std::string("X") : found->second);
        before = character;
    }
    return codes;
}

std::string readmeResultFile(std::string_view bytes)
{
    const auto codes = readmeCodes(bytes);
    std::string file;
    // A failed run and one with no codes both give an empty string here; only readmeCodes tells
    // them apart.
    for (const std::string &code : codes.value_or(std::vector<std::string>()))
        file += code + '\n';
    return file;
}

} // namespace varomel::testing

/*
 * Converts, splits, joins and compares texts for the tests. The comparison walks both texts
 * together, line by line, and stops at the first difference, so it keeps no table of lines and its
 * message stays short however long the texts are. The conversion to UTF-8 uses the program's own
 * encoder, while the way back is decoded here.
 */
#include "tests/support/TestTexts.h"

#include "runtime/text/Texts.h"

#include <algorithm>
#include <optional>

namespace varomel::testing {

std::string utf8(std::u16string_view text)
{
    // Three bytes a unit are enough for any text: a unit alone takes up to three, and a surrogate
    // pair, which is two units, takes four. The buffer is then cut to what was written.
    std::string bytes(text.size() * 3, '\0');
    const char *end = runtime::encodeUtf8(text, bytes.data());
    bytes.resize(static_cast<size_t>(end - bytes.data()));
    return bytes;
}

std::u16string utf16(std::string_view bytes)
{
    std::u16string text;
    for (size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // The lead byte gives the length, and the mask below keeps its value bits: 0x1F for two
        // bytes, 0x0F for three, 0x07 for four.
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t value = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length && i + k < bytes.size(); ++k)
            value = value << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        // Values past 0xFFFF need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper
        // bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
        if (value >= 0x10000) {
            text += static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
            text += static_cast<char16_t>(value);
        }
        i += static_cast<size_t>(length);
    }
    return text;
}

std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t end = text.find(separator, start);
        // Without a further separator end is npos, and substr cuts the huge count to the rest of
        // the text. An empty text gives one empty part.
        parts.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

std::string join(const std::vector<std::string> &parts, std::string_view separator)
{
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            joined += separator;
        joined += parts[i];
    }
    return joined;
}

std::ptrdiff_t countOf(std::string_view text, char byte)
{
    return std::count(text.begin(), text.end(), byte);
}

namespace {

// A line as a difference shows it: quoted, its bytes outside printable ASCII as \xHH, cut
// after 60 of them.
std::string shownLine(std::string_view line)
{
    constexpr size_t Most = 60;
    std::string shown = "\"";
    for (const char byte : line.substr(0, Most)) {
        const auto value = static_cast<unsigned char>(byte);
        if (value >= 0x20 && value < 0x7f && byte != '"' && byte != '\\') {
            shown += byte;
        } else {
            static constexpr char Hex[] = "0123456789abcdef";
            shown += "\\x";
            shown += Hex[value >> 4];
            shown += Hex[value & 15];
        }
    }
    shown += line.size() > Most ? "\"..." : "\"";
    return shown;
}

// The next line of text from position on (without its line end), and where the one after
// begins; nothing once the text is used up.
std::optional<std::string_view> nextLine(std::string_view text, size_t &position)
{
    if (position >= text.size())
        return std::nullopt;
    // A last line without a line end runs to the end of the text; position then passes size(),
    // which ends the next call.
    const size_t end = std::min(text.find('\n', position), text.size());
    const std::string_view line = text.substr(position, end - position);
    position = end + 1;
    return line;
}

} // namespace

std::string firstDifference(std::string_view actual, std::string_view expected)
{
    if (actual == expected)
        return {};
    size_t actualAt = 0;
    size_t expectedAt = 0;
    for (size_t number = 1;; ++number) {
        const std::optional<std::string_view> got = nextLine(actual, actualAt);
        const std::optional<std::string_view> wanted = nextLine(expected, expectedAt);
        const std::string line = "line " + std::to_string(number);
        // When both are used up together and no line differed, only the final line end can differ,
        // which is told after the loop.
        if (!got && !wanted)
            break;
        if (!got)
            return line + " is missing: the text ends before it";
        if (!wanted)
            return line + " was not expected: the expected text ends before it";
        if (*got != *wanted)
            return line + ": " + shownLine(*got) + " where " + shownLine(*wanted) + " was expected";
    }
    // The same lines: only the end of the last one differs.
    return actual.ends_with('\n') ? "it ends with a line end, which was not expected"
                                  : "its last line has no line end";
}

std::string repeated(std::string_view text, std::size_t times)
{
    std::string result;
    result.reserve(text.size() * times);
    for (size_t i = 0; i < times; ++i)
        result += text;
    return result;
}

} // namespace varomel::testing

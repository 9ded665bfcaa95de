// Texts and bytes as the tests compare them, in the C++ standard library: bytes and paths in
// std::string, the program's texts in std::u16string.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varomel::testing {

// The text as UTF-8, and UTF-8 as a text (for the tests' own well-formed literals).
std::string utf8(std::u16string_view text);
std::u16string utf16(std::string_view bytes);

// The parts between the separators, as many as there are separators and one more.
std::vector<std::string> split(std::string_view text, char separator);
std::string join(const std::vector<std::string> &parts, std::string_view separator);

inline bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// How many times the byte occurs.
std::ptrdiff_t countOf(std::string_view text, char byte);

// The text repeated.
std::string repeated(std::string_view text, std::size_t times);

// Where a text of lines first differs from the one expected, in a few words: "line 12:
// \"011\" where \"010\" was expected", "line 3 is missing: the text ends before it";
// empty for the same text. For texts of many
// lines, which EXPECT_EQ would set out line by line against each other, at a cost in memory
// of the one's lines times the other's.
std::string firstDifference(std::string_view actual, std::string_view expected);

} // namespace varomel::testing

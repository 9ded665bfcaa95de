// The code table: the three-bit code of a character, given the character before it.
#pragma once

#include <array>
#include <string_view>

namespace varomel::conversion {

struct DigitPairCode
{
    std::u16string_view current;
    std::u16string_view previous;
    std::u16string_view code;
};

// The eight pairs of digits that have a code; CodeForPair looks them up by their two digits.
inline constexpr std::array<DigitPairCode, 8> DigitPairCodes {{
    {u"0", u"1", u"001"},
    {u"0", u"2", u"101"},
    {u"1", u"1", u"000"},
    {u"1", u"0", u"010"},
    {u"1", u"2", u"100"},
    {u"2", u"2", u"111"},
    {u"2", u"0", u"110"},
    {u"2", u"1", u"011"},
}};

// The mark of a pair that has no code; also what precedes the first character.
inline constexpr std::u16string_view NoCode = u"X";

// The code of the pair (current, previous), or NoCode when the table has no such pair.
// Texts are compared exactly: " 1", "01" or "" match no digit.
std::u16string_view CodeForPair(std::u16string_view current, std::u16string_view previous) noexcept;

} // namespace varomel::conversion

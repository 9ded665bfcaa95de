#include "conversion/DigitPairCodes.h"

namespace varomel::conversion {

namespace {

// Every pair of the table is two of the digits 0, 1 and 2, one code unit each, so the table
// is looked up by the two digits; a pair that it does not hold, "0" after "0", has NoCode.
constexpr bool isDigitOfTheTable(std::u16string_view text)
{
    return text.size() == 1 && text[0] >= u'0' && text[0] <= u'2';
}

constexpr std::array<std::array<std::u16string_view, 3>, 3> codesByDigits()
{
    std::array<std::array<std::u16string_view, 3>, 3> codes {};
    for (auto &row : codes)
        row.fill(NoCode);
    for (const DigitPairCode &pair : DigitPairCodes)
        codes[pair.current[0] - u'0'][pair.previous[0] - u'0'] = pair.code;
    return codes;
}

constexpr bool tableHoldsOnlyDigits()
{
    for (const DigitPairCode &pair : DigitPairCodes) {
        if (!isDigitOfTheTable(pair.current) || !isDigitOfTheTable(pair.previous))
            return false;
    }
    return true;
}
static_assert(tableHoldsOnlyDigits());

constexpr auto CodesByDigits = codesByDigits();

} // namespace

std::u16string_view CodeForPair(std::u16string_view current, std::u16string_view previous) noexcept
{
    // The comparison is exact: no folding of case and no trimming of blanks; a text of more
    // than one code unit matches no digit.
    if (!isDigitOfTheTable(current) || !isDigitOfTheTable(previous))
        return NoCode;
    return CodesByDigits[current[0] - u'0'][previous[0] - u'0'];
}

} // namespace varomel::conversion

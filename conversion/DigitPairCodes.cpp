#include "conversion/DigitPairCodes.h"

namespace varomel::conversion {

std::u16string_view CodeForPair(std::u16string_view current, std::u16string_view previous) noexcept
{
    for (const DigitPairCode &row : DigitPairCodes) {
        // The comparison is exact: no folding of case and no trimming of blanks.
        if (current == row.current && previous == row.previous)
            return row.code;
    }
    return NoCode;
}

} // namespace varomel::conversion

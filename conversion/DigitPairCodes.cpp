#include "conversion/DigitPairCodes.h"

namespace varomel::conversion {

QStringView CodeForPair(QStringView current, QStringView previous) noexcept
{
    for (const DigitPairCode &row : DigitPairCodes) {
        // QStringView's == is exact: no folding of case and no trimming of blanks.
        if (current == row.current && previous == row.previous)
            return row.code;
    }
    return NoCode;
}

} // namespace varomel::conversion

#include "conversion/DigitPairCodes.h"

#include "runtime/Texts.h"

namespace varomel::conversion {

QStringView CodeForPair(QStringView current, QStringView previous) noexcept
{
    using runtime::equalTexts;
    for (const DigitPairCode &row : DigitPairCodes) {
        if (equalTexts(current, row.current) && equalTexts(previous, row.previous))
            return row.code;
    }
    return NoCode;
}

} // namespace varomel::conversion

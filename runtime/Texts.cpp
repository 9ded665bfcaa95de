#include "Texts.h"

namespace varomel::runtime {

qsizetype characterCount(QStringView text) noexcept
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); i += startsSurrogatePair(text, i) ? 2 : 1)
        ++count;
    return count;
}

} // namespace varomel::runtime

// The program's texts as Qt's, for tests that compare them with Qt's lists and literals.
#pragma once

#include <QString>

#include <string_view>

namespace varomel::testing {

inline QString toQString(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar *>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

inline std::u16string_view toView(const QString &text)
{
    return {reinterpret_cast<const char16_t *>(text.utf16()), static_cast<size_t>(text.size())};
}

} // namespace varomel::testing

// The byte-order mark that a written file may need. The reader skips a byte-order mark at the
// start of a file, so a file whose first line begins with U+FEFF gets one of its own before it,
// and the character reads back as it was written. Shared by the real files and their stand-in.
#pragma once

#include <QStringView>

namespace varomel::runtime {

inline constexpr char Utf8ByteOrderMark[] = "\xEF\xBB\xBF";

inline bool needsByteOrderMark(QStringView firstLine)
{
    return firstLine.startsWith(QChar(0xFEFF));
}

} // namespace varomel::runtime

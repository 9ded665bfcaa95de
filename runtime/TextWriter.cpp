/*
 * Writes the mark, if due, at out, which needs room for three bytes, and returns the position
 * after it.
 */
#include "runtime/TextWriter.h"

namespace varomel::runtime {

char *TextWriter::startFile(std::u16string_view text, char *out)
{
    m_firstLine = false;
    if (!text.empty() && text.front() == u'\xFEFF')
        out = std::copy(Utf8ByteOrderMark, Utf8ByteOrderMark + 3, out);
    return out;
}

} // namespace varomel::runtime

/*
 * Starts a file and enlarges the buffer for the line writer, whose short common path stays in the
 * header.
 */
#include "runtime/text/TextWriter.h"

#include <algorithm>

namespace varomel::runtime {

char *TextWriter::startFile(std::u16string_view text, char *out)
{
    m_firstLine = false;
    if (!text.empty() && text.front() == u'\xFEFF')
        out = std::copy(Utf8ByteOrderMark, Utf8ByteOrderMark + 3, out);
    return out;
}

void TextWriter::grow(size_t more)
{
    // At least doubling keeps repeated growth cheap; the sum covers a single long line.
    const size_t size = std::max(m_size * 2, m_used + more);
    auto bytes = std::make_unique_for_overwrite<char[]>(size);
    std::copy(m_bytes.get(), m_bytes.get() + m_used, bytes.get());
    m_bytes = std::move(bytes);
    m_size = size;
}

} // namespace varomel::runtime

#include "runtime/TextWriter.h"

namespace varomel::runtime {

void TextWriter::writeLine(std::u16string_view text)
{
    if (std::exchange(m_firstLine, false) && !text.empty() && text.front() == u'\xFEFF')
        m_bytes += Utf8ByteOrderMark;
    // Digits and codes are ASCII: one byte each, with no decoding.
    size_t ascii = 0;
    while (ascii < text.size() && text[ascii] < 0x80)
        ++ascii;
    if (ascii == text.size()) {
        const size_t at = m_bytes.size();
        m_bytes.resize(at + text.size() + 1);
        for (size_t i = 0; i < text.size(); ++i)
            m_bytes[at + i] = static_cast<char>(text[i]);
        m_bytes.back() = '\n';
        return;
    }
    appendEncoded(text);
    m_bytes += '\n';
}

void TextWriter::appendEncoded(std::u16string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00
            && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            m_bytes += static_cast<char>(c);
        } else if (c < 0x800) {
            m_bytes += static_cast<char>(0xC0 | c >> 6);
            m_bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            m_bytes += static_cast<char>(0xE0 | c >> 12);
            m_bytes += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            m_bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            m_bytes += static_cast<char>(0xF0 | c >> 18);
            m_bytes += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            m_bytes += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            m_bytes += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

} // namespace varomel::runtime

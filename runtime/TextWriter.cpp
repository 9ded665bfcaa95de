#include "runtime/TextWriter.h"

namespace varomel::runtime {

char *TextWriter::startFile(std::u16string_view text, char *out)
{
    m_firstLine = false;
    if (!text.empty() && text.front() == u'\xFEFF')
        out = std::copy(Utf8ByteOrderMark, Utf8ByteOrderMark + 3, out);
    return out;
}

char *TextWriter::encode(std::u16string_view text, char *out)
{
    const auto put = [&out](unsigned value) { *out++ = static_cast<char>(value); };
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00
            && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            put(c);
        } else if (c < 0x800) {
            put(0xC0 | c >> 6);
            put(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            put(0xE0 | c >> 12);
            put(0x80 | (c >> 6 & 0x3F));
            put(0x80 | (c & 0x3F));
        } else {
            put(0xF0 | c >> 18);
            put(0x80 | (c >> 12 & 0x3F));
            put(0x80 | (c >> 6 & 0x3F));
            put(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace varomel::runtime

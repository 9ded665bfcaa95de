/*
 * Encodes UTF-16 as UTF-8 in one pass, without checking the room at out, which the caller
 * provides.
 */
#include "runtime/text/Texts.h"

namespace varomel::runtime {

char *encodeUtf8(std::u16string_view text, char *out) noexcept
{
    const auto put = [&out](char32_t value) { *out++ = static_cast<char>(value); };
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // The increment steps past the low half, so a pair is coded once: D83D DE00 gives 0x10000
        // + 0xF400 + 0x200 = 0x1F600, four bytes for two units.
        if (startsSurrogatePair(text, i))
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (isHighSurrogate(text[i]) || isLowSurrogate(text[i]))
            c = ReplacementCharacter;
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

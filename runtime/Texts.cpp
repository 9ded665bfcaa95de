/*
 * Converts between UTF-16 and UTF-8 without ever failing: what cannot be converted becomes the
 * replacement character. Both directions size their result for the worst case first, and the
 * encoder itself checks no bounds.
 */
#include "runtime/Texts.h"

#include "runtime/Utf8.h"

namespace varomel::runtime {

// The caller provides the room, up to three bytes for each code unit; the result points just past
// the last byte written.
char *encodeUtf8(std::u16string_view text, char *out) noexcept
{
    const auto put = [&out](char32_t value) { *out++ = static_cast<char>(value); };
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Takes the low half too by advancing i: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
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

std::string utf8Of(std::u16string_view text)
{
    // Three bytes a unit is the most needed, as a pair takes four for its two units; the unused
    // tail is cut off next.
    std::string bytes(text.size() * 3, '\0');
    bytes.resize(static_cast<size_t>(encodeUtf8(text, bytes.data()) - bytes.data()));
    return bytes;
}

std::u16string utf16Of(std::string_view text)
{
    std::u16string units;
    units.reserve(text.size());
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *const end = p + text.size();
    while (p < end) {
        if (*p < 0x80) {
            units.push_back(*p++);
            continue;
        }
        const Utf8Scan scan = scanUtf8(p, end);
        if (scan.sequence != Utf8Sequence::Whole) {
            units.push_back(ReplacementCharacter);
            // Passes over one byte only, so that a valid character right after a broken sequence
            // is kept: C3 41 gives the replacement character, then "A".
            ++p;
        } else if (scan.character >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD800 + ((scan.character - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((scan.character - 0x10000) & 0x3FF)));
            p += scan.length;
        } else {
            units.push_back(static_cast<char16_t>(scan.character));
            p += scan.length;
        }
    }
    return units;
}

} // namespace varomel::runtime

// Text operations. A text is UTF-16 (std::u16string); a character is one Unicode character, so
// that a character outside the Basic Multilingual Plane (a surrogate pair) counts once.
#pragma once

#include <cstddef>
#include <string_view>

namespace varomel::runtime {

inline bool isHighSurrogate(char16_t unit) noexcept
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
inline bool isLowSurrogate(char16_t unit) noexcept
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The character that stands for a byte or a code unit that makes no character.
inline constexpr char16_t ReplacementCharacter = u'\xFFFD';

// Whether the code unit at index begins a character of two code units.
inline bool startsSurrogatePair(std::u16string_view text, size_t index) noexcept
{
    return isHighSurrogate(text[index]) && index + 1 < text.size()
        && isLowSurrogate(text[index + 1]);
}

// The number of characters in the text.
inline std::ptrdiff_t characterCount(std::u16string_view text) noexcept
{
    std::ptrdiff_t count = 0;
    for (size_t i = 0; i < text.size(); i += startsSurrogatePair(text, i) ? 2 : 1)
        ++count;
    return count;
}

// Calls visit with each character of the text in order, as a one-character text.
template<class Visit> void forEachCharacter(std::u16string_view text, Visit &&visit)
{
    for (size_t i = 0; i < text.size();) {
        const size_t width = startsSurrogatePair(text, i) ? 2 : 1;
        visit(text.substr(i, width));
        i += width;
    }
}

// Writes the text as UTF-8 from out, a half of a surrogate pair without its other half as
// U+FFFD; at most three bytes a code unit. Gives the end of what was written.
char *encodeUtf8(std::u16string_view text, char *out) noexcept;

} // namespace varomel::runtime

// The one rule by which bytes make characters, shared by the reader and by the messages that
// show a path: a well-formed UTF-8 sequence is one character; every byte that is not part of
// one is a character of its own.
#pragma once

namespace varomel::runtime {

// What the bytes at the start of [begin, end) hold.
enum class Utf8Sequence {
    // A complete, well-formed sequence of Utf8Scan::length bytes.
    Whole,
    // The start of a well-formed sequence that the bytes end before it is complete.
    Cut,
    // The first byte is not part of a well-formed sequence.
    Invalid,
};

struct Utf8Scan
{
    Utf8Sequence sequence;
    int length; // of a Whole sequence
    char32_t character; // of a Whole sequence
};

// Scans one sequence at begin (begin < end; the first byte is 0x80 or more: ASCII needs no scan).
inline Utf8Scan scanUtf8(const unsigned char *begin, const unsigned char *end) noexcept
{
    const unsigned char lead = *begin;
    int length = 0;
    // The range of the second byte: it excludes overlong forms, surrogates and code points past
    // U+10FFFF; every later byte is 0x80 to 0xBF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t character = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        character = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        character = lead & 0x0Fu;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        character = lead & 0x07u;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return {Utf8Sequence::Invalid, 0, 0};
    }
    for (int k = 1; k < length; ++k) {
        if (begin + k == end)
            return {Utf8Sequence::Cut, 0, 0};
        const unsigned char next = begin[k];
        if (next < low || next > high)
            return {Utf8Sequence::Invalid, 0, 0};
        character = (character << 6) | (next & 0x3Fu);
        low = 0x80;
        high = 0xBF;
    }
    return {Utf8Sequence::Whole, length, character};
}

} // namespace varomel::runtime

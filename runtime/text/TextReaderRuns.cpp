// The readers of many plain items or lines at once: the usual input, digits one to a line, and
// the work file, one character to a line, cost a few instructions each this way; the work file
// is taken from its bytes as they stand, and decoded only where a line is not so plain.
#include "runtime/text/TextReader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace varomel::runtime {

using Size = std::ptrdiff_t;

namespace {

// Takes lines of one ASCII character that fits, as many as there are and at most most: the
// usual input, a digit a line. Written in place, without a call for each.
template<class Fits>
Size takeOneCharacterLines(const char16_t *&at, const char16_t *end, Size most,
                           std::vector<char16_t> &characters, std::vector<std::uint32_t> &ends,
                           Fits fits)
{
    const Size room = std::min(most, static_cast<Size>(end - at) / 2);
    if (room <= 0)
        return 0;
    const size_t firstCharacter = characters.size();
    const size_t firstEnd = ends.size();
    characters.resize(firstCharacter + static_cast<size_t>(room));
    ends.resize(firstEnd + static_cast<size_t>(room));
    char16_t *character = characters.data() + firstCharacter;
    std::uint32_t *itemEnd = ends.data() + firstEnd;
    auto count = static_cast<std::uint32_t>(firstCharacter);
    Size taken = 0;
    for (; taken < room && at[1] == u'\n' && at[0] < 0x80 && fits(at[0]); ++taken, at += 2) {
        *character++ = at[0];
        *itemEnd++ = ++count;
    }
    characters.resize(firstCharacter + static_cast<size_t>(taken));
    ends.resize(firstEnd + static_cast<size_t>(taken));
    return taken;
}

// Takes lines of one ASCII character other than a LF, at most most of them, and writes their
// characters to out: from the units of decoded text or from the bytes of UTF-8 as they stand.
template<class Unit> Size takeLines(const Unit *&at, const Unit *end, Size most, char *out)
{
    const Unit *line = at;
    const Size room = std::min(most, static_cast<Size>(end - line) / 2);
    Size taken = 0;
    if constexpr (sizeof(Unit) == 1 && std::endian::native == std::endian::little) {
        // Bytes are mostly such lines: four of them at a time, eight bytes, while the odd bytes
        // are LFs and the even ones ASCII, none of them a LF.
        constexpr std::uint64_t Evens = 0x00FF00FF00FF00FFU;
        constexpr std::uint64_t Ones = 0x0001000100010001U;
        for (; room - taken >= 4; taken += 4, line += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, line, sizeof word);
            const std::uint64_t characters = word & Evens;
            // Zero in the place of each character that is a LF.
            const std::uint64_t notLf = characters ^ (Ones * '\n');
            if ((word & 0xFF80FF80FF80FF80U) != (Ones * '\n') << 8
                || ((notLf - Ones) & ~notLf & (Ones * 0x80)) != 0)
                break;
            std::uint64_t packed = (characters | characters >> 8) & 0x0000FFFF0000FFFFU;
            packed = (packed | packed >> 16) & 0xFFFFFFFFU;
            const auto four = static_cast<std::uint32_t>(packed);
            std::memcpy(out + taken, &four, sizeof four);
        }
    }
    for (; taken < room && line[1] == '\n' && line[0] < 0x80 && line[0] != '\n'; ++taken, line += 2)
        out[taken] = static_cast<char>(line[0]);
    at = line;
    return taken;
}

} // namespace

Size TextReader::readPlainItems(Size mostItems, Size mostCharacters,
                                std::vector<char16_t> &characters, std::vector<std::uint32_t> &ends)
{
    // A table of the characters that may stand in a plain item, so that each is one look-up.
    static const auto plain = [] {
        std::array<bool, 0x80> table {};
        for (char16_t c = 0; c < 0x80; ++c)
            table[c]
                = c != u'\n' && c != u'\r' && c != u',' && c != u'"' && c != u' ' && c != u'\t';
        return table;
    }();
    if (!hasMore())
        return 0;
    const char16_t *at = m_buffer.get() + m_position;
    const char16_t *const end = m_buffer.get() + m_size;
    Size taken = takeOneCharacterLines(at, end, std::min(mostItems, mostCharacters), characters,
                                       ends, [](char16_t c) { return plain[c]; });
    mostCharacters -= taken;
    for (; taken < mostItems; ++taken) {
        const char16_t *itemEnd = at;
        while (itemEnd < end && *itemEnd < 0x80 && plain[*itemEnd])
            ++itemEnd;
        const Size length = itemEnd - at;
        if (length == 0 || itemEnd == end || *itemEnd != u'\n' || length > mostCharacters)
            break;
        mostCharacters -= length;
        characters.insert(characters.end(), at, itemEnd);
        ends.push_back(static_cast<std::uint32_t>(characters.size()));
        at = itemEnd + 1;
    }
    m_position = at - m_buffer.get();
    if (taken > 0) {
        m_itemFollows = false;
        m_line += taken;
        m_itemLine = m_line - 1;
    }
    return taken;
}

void TextReader::decodeLine()
{
    const char *const bytes = m_bytes.get();
    const auto *lineEnd = static_cast<const char *>(
        std::memchr(bytes + m_byteStart, '\n', static_cast<size_t>(m_byteEnd - m_byteStart)));
    // A LF is no part of any other character, so the line decodes alone as it would with the
    // rest of the piece; one that runs past the piece is decoded as fill() does.
    m_position = 0;
    decodeUtf8(lineEnd != nullptr ? lineEnd + 1 - bytes : m_byteEnd, m_endOfData);
}

Size TextReader::readCharacterBytes(std::span<char> characters)
{
    const auto mostLines = static_cast<Size>(characters.size());
    Size taken = 0;
    while (taken < mostLines) {
        // The characters decoded already come first; a line that they do not hold whole, or
        // that is not so plain, is left to readLine.
        if (m_position < m_size) {
            const char16_t *at = m_buffer.get() + m_position;
            taken += takeLines(at, m_buffer.get() + m_size, mostLines - taken,
                               characters.data() + taken);
            m_position = at - m_buffer.get();
            if (m_position < m_size)
                break;
            continue;
        }
        const Size left = m_byteEnd - m_byteStart;
        if (left < 2) {
            if (m_endOfData)
                break;
            readPiece();
            continue;
        }
        if (m_encoding != Encoding::Utf8) {
            if (!fill())
                break;
            continue;
        }
        const auto *const bytes = reinterpret_cast<const unsigned char *>(m_bytes.get());
        const unsigned char *at = bytes + m_byteStart;
        const Size most = std::min(mostLines - taken, left / 2);
        const Size lines = takeLines(at, bytes + m_byteEnd, most, characters.data() + taken);
        taken += lines;
        m_byteStart = at - bytes;
        if (lines < most) {
            decodeLine();
            break;
        }
    }
    if (taken > 0)
        m_itemFollows = false;
    return taken;
}

Size TextReader::readCharacterLines(Size mostLines, std::vector<char16_t> &characters,
                                    std::vector<std::uint32_t> &ends)
{
    // A few at a time, as the bytes give them.
    std::array<char, 256> chunk {};
    Size taken = 0;
    while (taken < mostLines) {
        const Size wanted = std::min<Size>(mostLines - taken, std::ssize(chunk));
        const Size lines
            = readCharacterBytes(std::span<char>(chunk.data(), static_cast<size_t>(wanted)));
        for (Size line = 0; line < lines; ++line) {
            characters.push_back(static_cast<char16_t>(chunk[static_cast<size_t>(line)]));
            ends.push_back(static_cast<std::uint32_t>(characters.size()));
        }
        taken += lines;
        if (lines < wanted)
            break;
    }
    return taken;
}

} // namespace varomel::runtime

// The readers of many plain items or lines at once: the usual input, digits one to a line, and
// the work file, one character to a line, cost a few instructions each this way.
#include "runtime/text/TextReader.h"

#include <algorithm>
#include <array>

namespace varomel::runtime {

using Size = std::ptrdiff_t;

namespace {

// Takes lines of one ASCII character that fits, as many as there are and at most most: the
// usual input, a digit a line, and the work file. Written in place, without a call for each.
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

Size TextReader::readCharacterLines(Size mostLines, std::vector<char16_t> &characters,
                                    std::vector<std::uint32_t> &ends)
{
    if (!hasMore())
        return 0;
    const char16_t *at = m_buffer.get() + m_position;
    const char16_t *const end = m_buffer.get() + m_size;
    const Size taken = takeOneCharacterLines(at, end, mostLines, characters, ends,
                                             [](char16_t c) { return c != u'\n'; });
    m_position = at - m_buffer.get();
    if (taken > 0)
        m_itemFollows = false;
    return taken;
}

} // namespace varomel::runtime

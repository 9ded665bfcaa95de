// The readers of many plain items or lines at once: the usual input, digits one to a line, and
// the work file, one character to a line, cost a few instructions each this way.
#include "runtime/text/TextReader.h"

#include <array>

namespace varomel::runtime {

using Size = std::ptrdiff_t;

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
    Size taken = 0;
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
    Size taken = 0;
    for (; taken < mostLines && end - at >= 2 && at[1] == u'\n' && at[0] != u'\n' && at[0] < 0x80;
         ++taken, at += 2) {
        characters.push_back(at[0]);
        ends.push_back(static_cast<std::uint32_t>(characters.size()));
    }
    m_position = at - m_buffer.get();
    if (taken > 0)
        m_itemFollows = false;
    return taken;
}

} // namespace varomel::runtime

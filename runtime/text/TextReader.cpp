#include "runtime/text/TextReader.h"

#include "runtime/RuntimeError.h"
#include "runtime/text/Texts.h"
#include "runtime/text/Utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace varomel::runtime {

namespace {

using Size = std::ptrdiff_t;

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}
bool isLineEnd(char16_t c)
{
    return c == u'\n' || c == u'\r';
}
bool isSeparator(char16_t c)
{
    return c == u',' || isLineEnd(c);
}

// The test of a scan, as an object of its own type rather than a pointer to a function, so that
// the scan tests each character inline.
constexpr auto AtSeparator = [](char16_t c) { return isSeparator(c); };

Size sizeOf(std::u16string_view text)
{
    return static_cast<Size>(text.size());
}

// A text of more than maxLength characters, cut to its first maxLength + 1. Counting is needed
// only when the code units pass the limit, since a text never has more characters than units.
std::u16string_view cutToLimit(std::u16string_view text, Size maxLength)
{
    if (sizeOf(text) <= maxLength || characterCount(text) <= maxLength)
        return text;
    size_t units = 0;
    for (Size count = 0; count <= maxLength; ++count)
        units += startsSurrogatePair(text, units) ? 2 : 1;
    return text.substr(0, units);
}

// Cuts a text that is being put together once it has passed the limit; true when it was cut.
bool cutPastLimit(std::u16string &text, Size maxLength)
{
    const size_t kept = cutToLimit(text, maxLength).size();
    if (kept == text.size())
        return false;
    text.resize(kept);
    return true;
}

size_t trailingBlanks(std::u16string_view text)
{
    size_t n = 0;
    while (n < text.size() && isBlank(text[text.size() - 1 - n]))
        ++n;
    return n;
}

} // namespace

TextReader::TextReader(ByteSource &source, std::string name, Size pieceSize)
    : m_source(source)
    , m_name(std::move(name))
    , m_pieceSize(std::max<Size>(pieceSize, 1))
    // Room for a piece after the bytes carried over (at most three), and for the first three
    // bytes, which tell the encoding, however small the pieces are.
    , m_room(std::max<Size>(m_pieceSize, 3) + 3)
    , m_bytes(std::make_unique_for_overwrite<char[]>(static_cast<size_t>(m_room)))
    // A character takes at least as many bytes as it takes code units.
    , m_buffer(std::make_unique_for_overwrite<char16_t[]>(static_cast<size_t>(m_room)))
{
}

void TextReader::fail(const std::string &reason) const
{
    throw RuntimeError("cannot read " + m_name, reason);
}

void TextReader::readPiece()
{
    const Size left = m_byteEnd - m_byteStart;
    std::memmove(m_bytes.get(), m_bytes.get() + m_byteStart, static_cast<size_t>(left));
    m_byteStart = 0;
    m_byteEnd = left;
    if (m_encoding != Encoding::Unknown) {
        readBytes(1);
        return;
    }
    readBytes(3);
    chooseEncoding(m_byteStart);
}

void TextReader::readBytes(Size wanted)
{
    const Size first = m_byteEnd;
    while (m_byteEnd - first < wanted) {
        const ssize_t n
            = m_source.read(m_bytes.get() + m_byteEnd,
                            static_cast<size_t>(std::min(m_pieceSize, m_room - m_byteEnd)));
        if (n < 0)
            fail(systemReason(errno));
        if (n == 0) {
            m_endOfData = true;
            break;
        }
        m_byteEnd += n;
    }
}

void TextReader::chooseEncoding(Size &skip)
{
    const std::string_view start(m_bytes.get(), static_cast<size_t>(std::min<Size>(m_byteEnd, 3)));
    m_encoding = Encoding::Utf8;
    if (start.starts_with("\xFF\xFE")) {
        m_encoding = Encoding::Utf16LE;
        skip = 2;
    } else if (start.starts_with("\xFE\xFF")) {
        m_encoding = Encoding::Utf16BE;
        skip = 2;
    } else if (start.starts_with("\xEF\xBB\xBF")) {
        skip = 3;
    }
}

bool TextReader::fill()
{
    m_size = 0;
    m_position = 0;
    while (true) {
        if (m_byteStart < m_byteEnd) {
            if (m_encoding == Encoding::Utf8)
                decodeUtf8(m_byteEnd, m_endOfData);
            else
                decodeUtf16(m_endOfData);
            if (m_size != 0)
                return true;
        }
        // Nothing is left but the start of a character, if that.
        if (m_endOfData)
            return false;
        readPiece();
    }
}

void TextReader::decodeUtf8(Size endAt, bool last)
{
    const auto *const bytes = reinterpret_cast<const unsigned char *>(m_bytes.get());
    char16_t *const first = m_buffer.get();
    char16_t *out = first;
    const unsigned char *const end = bytes + endAt;
    const unsigned char *p = bytes + m_byteStart;
    while (p < end) {
        if (*p < 0x80) {
            // Text is mostly ASCII: eight bytes at a time while no byte has its high bit set.
            while (end - p >= 8) {
                std::uint64_t word = 0;
                std::memcpy(&word, p, sizeof word);
                if ((word & 0x8080808080808080U) != 0)
                    break;
                for (int k = 0; k < 8; ++k)
                    out[k] = p[k];
                out += 8;
                p += 8;
            }
            while (p < end && *p < 0x80)
                *out++ = *p++;
            continue;
        }
        const Utf8Scan scan = scanUtf8(p, end);
        if (scan.sequence == Utf8Sequence::Whole) {
            if (scan.character >= 0x10000) {
                *out++ = static_cast<char16_t>(0xD800 + ((scan.character - 0x10000) >> 10));
                *out++ = static_cast<char16_t>(0xDC00 + ((scan.character - 0x10000) & 0x3FF));
            } else {
                *out++ = static_cast<char16_t>(scan.character);
            }
            p += scan.length;
        } else if (scan.sequence == Utf8Sequence::Cut && !last) {
            // Left for the next piece to complete.
            break;
        } else {
            *out++ = ReplacementCharacter;
            ++p;
        }
    }
    m_byteStart = p - bytes;
    m_size = out - first;
}

void TextReader::decodeUtf16(bool last)
{
    const bool littleEndian = m_encoding == Encoding::Utf16LE;
    const auto *const bytes = reinterpret_cast<const unsigned char *>(m_bytes.get()) + m_byteStart;
    const Size size = m_byteEnd - m_byteStart;
    char16_t *const first = m_buffer.get();
    char16_t *out = first;
    for (Size i = 0; i + 1 < size; i += 2) {
        const auto low = static_cast<char16_t>(bytes[littleEndian ? i : i + 1]);
        const auto high = static_cast<char16_t>(bytes[littleEndian ? i + 1 : i]);
        *out++ = static_cast<char16_t>(high << 8 | low);
    }
    m_byteStart = m_byteEnd;
    if (size % 2 != 0) {
        if (last)
            *out++ = ReplacementCharacter;
        else
            m_byteStart = m_byteEnd - 1;
    }
    m_size = out - first;
}

bool TextReader::atEnd()
{
    return !m_itemFollows && !hasMore();
}

void TextReader::skipLineEnd()
{
    ++m_line;
    if (peek() == u'\r') {
        ++m_position;
        if (hasMore() && peek() == u'\n')
            ++m_position;
    } else if (peek() == u'\n') {
        ++m_position;
    }
}

template<class Stop> std::u16string_view TextReader::takeUntil(Stop stop)
{
    const char16_t *const data = m_buffer.get();
    const char16_t *const begin = data + m_position;
    const char16_t *const last = data + m_size;
    const char16_t *end = begin;
    while (end != last && !stop(*end))
        ++end;
    m_position = end - data;
    return {begin, static_cast<size_t>(end - begin)};
}

void TextReader::skipSeparator()
{
    if (!hasMore())
        return;
    if (peek() == u',') {
        ++m_position;
        m_itemFollows = true;
    } else {
        skipLineEnd();
    }
}

std::u16string_view TextReader::readItem(Size maxLength)
{
    m_itemFollows = false;
    m_itemLine = m_line;
    // The usual item, taken at once: characters that are neither blanks, quotes nor separators,
    // ended by a LF within the buffer, no longer than the limit even in code units.
    if (const std::u16string_view plain = takePlainLine(maxLength); !plain.empty()) {
        ++m_line;
        return plain;
    }
    while (hasMore() && isBlank(peek()))
        ++m_position;
    if (!hasMore())
        return {};
    if (peek() == u'"')
        return readQuotedItem(maxLength);

    const std::u16string_view piece = takeUntil(AtSeparator);
    if (m_position == m_size)
        return readLongItem(piece, maxLength);
    // The whole item lies in the buffer, which stays as it is unless the separator is a CR at
    // its very end (the LF that may follow is in the next piece).
    std::u16string_view item = piece.substr(0, piece.size() - trailingBlanks(piece));
    if (sizeOf(item) > maxLength)
        item = cutToLimit(item, maxLength);
    const char16_t separator = peek();
    if (separator == u'\n') {
        // The usual case, taken here at once.
        ++m_position;
        ++m_line;
        return item;
    }
    if (separator == u'\r' && m_position + 1 == m_size) {
        m_assembled = item;
        item = m_assembled;
    }
    skipSeparator();
    return item;
}

std::u16string_view TextReader::takePlainLine(Size maxLength)
{
    const char16_t *const start = m_buffer.get() + m_position;
    const char16_t *const end = m_buffer.get() + m_size;
    const char16_t *at = start;
    while (at < end && *at != u'\n' && *at != u'\r' && *at != u',' && *at != u'"' && !isBlank(*at))
        ++at;
    if (at == start || at == end || *at != u'\n' || at - start > maxLength)
        return {};
    m_position += (at - start) + 1;
    return {start, static_cast<size_t>(at - start)};
}

std::u16string_view TextReader::readQuotedItem(Size maxLength)
{
    ++m_position;
    m_assembled.clear();
    while (hasMore()) {
        m_assembled.append(takeUntil([](char16_t c) { return c == u'"' || isLineEnd(c); }));
        if (cutPastLimit(m_assembled, maxLength))
            return m_assembled;
        if (m_position < m_size)
            break;
    }
    if (hasMore() && peek() == u'"')
        ++m_position;
    while (hasMore()) {
        takeUntil(AtSeparator);
        if (m_position < m_size)
            break;
    }
    skipSeparator();
    return m_assembled;
}

std::u16string_view TextReader::readLongItem(std::u16string_view start, Size maxLength)
{
    // Blanks inside an item belong to it, those at its end do not: blanks at the end of a piece
    // are held back until the next piece shows which they are. More than maxLength + 1 of them
    // cannot be part of an item that is short enough, so no more are kept.
    m_assembled.clear();
    std::u16string blanks;
    std::u16string_view piece = start;
    while (true) {
        const size_t held = trailingBlanks(piece);
        if (held < piece.size()) {
            if (!blanks.empty()) {
                m_assembled.append(blanks);
                blanks.clear();
            }
            m_assembled.append(piece.substr(0, piece.size() - held));
            if (cutPastLimit(m_assembled, maxLength))
                return m_assembled;
        }
        if (held > 0)
            blanks.append(piece.substr(
                piece.size() - std::min(held, static_cast<size_t>(maxLength) + 1 - blanks.size())));
        if (m_position < m_size || !hasMore())
            break;
        piece = takeUntil(AtSeparator);
    }
    skipSeparator();
    return m_assembled;
}

std::u16string_view TextReader::readLine(Size maxLength)
{
    m_itemFollows = false;
    // A line of one character, as the work file's are, taken at once.
    if (m_position + 1 < m_size && m_buffer[static_cast<size_t>(m_position) + 1] == u'\n'
        && m_buffer[static_cast<size_t>(m_position)] != u'\n' && maxLength >= 1) {
        m_position += 2;
        return {m_buffer.get() + m_position - 2, 1};
    }
    if (!hasMore())
        fail("the file ends before the line that was expected");
    const auto lineEnd = [](char16_t c) { return c == u'\n'; };
    const std::u16string_view piece = takeUntil(lineEnd);
    if (m_position < m_size) {
        ++m_position;
        return cutToLimit(piece, maxLength);
    }
    m_assembled = piece;
    while (hasMore()) {
        m_assembled.append(takeUntil(lineEnd));
        if (cutPastLimit(m_assembled, maxLength))
            return m_assembled;
        if (m_position < m_size) {
            ++m_position;
            break;
        }
    }
    return m_assembled;
}

} // namespace varomel::runtime

#include "runtime/TextReader.h"

#include "runtime/RuntimeError.h"
#include "runtime/Texts.h"
#include "runtime/Utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace varomel::runtime {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}
bool isLineEnd(QChar c)
{
    return c == u'\n' || c == u'\r';
}
bool isSeparator(QChar c)
{
    return c == u',' || isLineEnd(c);
}

// A text of more than maxLength characters, cut to its first maxLength + 1. Counting is needed
// only when the code units pass the limit, since a text never has more characters than units.
QStringView cutToLimit(QStringView text, qsizetype maxLength)
{
    if (text.size() <= maxLength || characterCount(text) <= maxLength)
        return text;
    qsizetype units = 0;
    for (qsizetype count = 0; count <= maxLength; ++count)
        units += startsSurrogatePair(text, units) ? 2 : 1;
    return text.first(units);
}

// Cuts a text that is being put together once it has passed the limit; true when it was cut.
bool cutPastLimit(QString &text, qsizetype maxLength)
{
    const qsizetype kept = cutToLimit(text, maxLength).size();
    if (kept == text.size())
        return false;
    text.truncate(kept);
    return true;
}

qsizetype trailingBlanks(QStringView text)
{
    qsizetype n = 0;
    while (n < text.size() && isBlank(text[text.size() - 1 - n]))
        ++n;
    return n;
}

} // namespace

TextReader::TextReader(ByteSource &source, QString name, qsizetype pieceSize)
    : m_source(source)
    , m_name(std::move(name))
    , m_pieceSize(std::max<qsizetype>(pieceSize, 1))
{
    // Room for a piece after the bytes carried over (at most three), and for the first three
    // bytes, which tell the encoding, however small the pieces are.
    m_bytes.resize(std::max<qsizetype>(m_pieceSize, 3) + 3);
}

void TextReader::fail(const QString &reason) const
{
    throw RuntimeError(QStringLiteral("cannot read %1").arg(m_name), reason);
}

qsizetype TextReader::readBytes(qsizetype wanted)
{
    qsizetype got = 0;
    while (got < wanted) {
        const qsizetype room = m_bytes.size() - m_carried - got;
        const ssize_t n = m_source.read(m_bytes.data() + m_carried + got,
                                        static_cast<size_t>(std::min(m_pieceSize, room)));
        if (n < 0)
            fail(systemReason(errno));
        if (n == 0) {
            m_endOfData = true;
            break;
        }
        got += n;
    }
    return got;
}

void TextReader::chooseEncoding(qsizetype &skip)
{
    const QByteArrayView start(m_bytes.constData(), std::min<qsizetype>(m_carried, 3));
    m_encoding = Encoding::Utf8;
    if (start.startsWith("\xFF\xFE")) {
        m_encoding = Encoding::Utf16LE;
        skip = 2;
    } else if (start.startsWith("\xFE\xFF")) {
        m_encoding = Encoding::Utf16BE;
        skip = 2;
    } else if (start.startsWith("\xEF\xBB\xBF")) {
        skip = 3;
    }
}

bool TextReader::fill()
{
    m_buffer.resize(0);
    m_position = 0;
    while (m_buffer.isEmpty() && !m_endOfData) {
        m_carried += readBytes(m_encoding == Encoding::Unknown ? 3 : 1);
        qsizetype skip = 0;
        if (m_encoding == Encoding::Unknown)
            chooseEncoding(skip);
        const qsizetype size = m_carried - skip;
        m_carried = 0;
        const auto *bytes = reinterpret_cast<const unsigned char *>(m_bytes.constData()) + skip;
        if (m_encoding == Encoding::Utf8)
            decodeUtf8(bytes, size, m_endOfData);
        else
            decodeUtf16(bytes, size, m_endOfData);
    }
    return !m_buffer.isEmpty();
}

void TextReader::decodeUtf8(const unsigned char *bytes, qsizetype size, bool last)
{
    // A character takes at least as many bytes as it takes code units.
    m_buffer.resize(size);
    auto *const first = reinterpret_cast<char16_t *>(m_buffer.data());
    char16_t *out = first;
    const unsigned char *const end = bytes + size;
    for (const unsigned char *p = bytes; p < end;) {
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
                *out++ = QChar::highSurrogate(scan.character);
                *out++ = QChar::lowSurrogate(scan.character);
            } else {
                *out++ = static_cast<char16_t>(scan.character);
            }
            p += scan.length;
        } else if (scan.sequence == Utf8Sequence::Cut && !last) {
            m_carried = end - p;
            std::memmove(m_bytes.data(), p, static_cast<size_t>(m_carried));
            break;
        } else {
            *out++ = QChar::ReplacementCharacter;
            ++p;
        }
    }
    m_buffer.resize(out - first);
}

void TextReader::decodeUtf16(const unsigned char *bytes, qsizetype size, bool last)
{
    const bool littleEndian = m_encoding == Encoding::Utf16LE;
    m_buffer.resize(size / 2 + 1);
    auto *const first = reinterpret_cast<char16_t *>(m_buffer.data());
    char16_t *out = first;
    for (qsizetype i = 0; i + 1 < size; i += 2) {
        const auto low = static_cast<char16_t>(bytes[littleEndian ? i : i + 1]);
        const auto high = static_cast<char16_t>(bytes[littleEndian ? i + 1 : i]);
        *out++ = static_cast<char16_t>(high << 8 | low);
    }
    if (size % 2 != 0) {
        if (last) {
            *out++ = QChar::ReplacementCharacter;
        } else {
            m_carried = 1;
            m_bytes[0] = static_cast<char>(bytes[size - 1]);
        }
    }
    m_buffer.resize(out - first);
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

template<class Stop> QStringView TextReader::takeUntil(Stop stop)
{
    const qsizetype begin = m_position;
    const QChar *data = m_buffer.constData();
    qsizetype end = begin;
    while (end < m_buffer.size() && !stop(data[end]))
        ++end;
    m_position = end;
    return QStringView(m_buffer).sliced(begin, end - begin);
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

QStringView TextReader::readItem(qsizetype maxLength)
{
    m_itemFollows = false;
    m_itemLine = m_line;
    while (hasMore() && isBlank(peek()))
        ++m_position;
    if (!hasMore())
        return {};
    if (peek() == u'"')
        return readQuotedItem(maxLength);

    const QStringView piece = takeUntil(isSeparator);
    if (m_position == m_buffer.size())
        return readLongItem(piece, maxLength);
    // The whole item lies in the buffer, which stays as it is unless the separator is a CR at
    // its very end (the LF that may follow is in the next piece).
    QStringView item = cutToLimit(piece.first(piece.size() - trailingBlanks(piece)), maxLength);
    if (peek() == u'\r' && m_position + 1 == m_buffer.size()) {
        m_assembled = item.toString();
        item = m_assembled;
    }
    skipSeparator();
    return item;
}

QStringView TextReader::readQuotedItem(qsizetype maxLength)
{
    ++m_position;
    m_assembled.resize(0);
    while (hasMore()) {
        m_assembled.append(takeUntil([](QChar c) { return c == u'"' || isLineEnd(c); }));
        if (cutPastLimit(m_assembled, maxLength))
            return m_assembled;
        if (m_position < m_buffer.size())
            break;
    }
    if (hasMore() && peek() == u'"')
        ++m_position;
    while (hasMore()) {
        takeUntil(isSeparator);
        if (m_position < m_buffer.size())
            break;
    }
    skipSeparator();
    return m_assembled;
}

QStringView TextReader::readLongItem(QStringView start, qsizetype maxLength)
{
    // Blanks inside an item belong to it, those at its end do not: blanks at the end of a piece
    // are held back until the next piece shows which they are. More than maxLength + 1 of them
    // cannot be part of an item that is short enough, so no more are kept.
    m_assembled.resize(0);
    QString blanks;
    QStringView piece = start;
    while (true) {
        const qsizetype held = trailingBlanks(piece);
        if (held < piece.size()) {
            if (!blanks.isEmpty()) {
                m_assembled.append(blanks);
                blanks.resize(0);
            }
            m_assembled.append(piece.first(piece.size() - held));
            if (cutPastLimit(m_assembled, maxLength))
                return m_assembled;
        }
        if (held > 0)
            blanks.append(piece.last(std::min(held, maxLength + 1 - blanks.size())));
        if (m_position < m_buffer.size() || !hasMore())
            break;
        piece = takeUntil(isSeparator);
    }
    skipSeparator();
    return m_assembled;
}

QStringView TextReader::readLine(qsizetype maxLength)
{
    m_itemFollows = false;
    if (!hasMore())
        fail(QStringLiteral("the file ends before the line that was expected"));
    const auto lineEnd = [](QChar c) { return c == u'\n'; };
    QStringView piece = takeUntil(lineEnd);
    if (m_position < m_buffer.size()) {
        ++m_position;
        return cutToLimit(piece, maxLength);
    }
    m_assembled = piece.toString();
    while (hasMore()) {
        m_assembled.append(takeUntil(lineEnd));
        if (cutPastLimit(m_assembled, maxLength))
            return m_assembled;
        if (m_position < m_buffer.size()) {
            ++m_position;
            break;
        }
    }
    return m_assembled;
}

} // namespace varomel::runtime

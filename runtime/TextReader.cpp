#include "TextReader.h"

#include "RuntimeError.h"
#include "Texts.h"

namespace varomel::runtime {

namespace {

constexpr qint64 ChunkSize = 64 * 1024;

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

TextReader::TextReader(QIODevice &device, QString name)
    : m_device(device)
    , m_name(std::move(name))
{
}

void TextReader::fail(const QString &reason) const
{
    throw RuntimeError(QStringLiteral("cannot read %1").arg(quotedPath(m_name)), reason);
}

void TextReader::chooseDecoder(const QByteArray &start)
{
    auto encoding = QStringConverter::Utf8;
    if (start.startsWith("\xFF\xFE"))
        encoding = QStringConverter::Utf16LE;
    else if (start.startsWith("\xFE\xFF"))
        encoding = QStringConverter::Utf16BE;
    // The default flags skip a byte-order mark at the start and turn invalid input into U+FFFD.
    m_decoder.emplace(encoding);
}

bool TextReader::fill()
{
    m_buffer.clear();
    m_position = 0;
    QByteArray bytes;
    while (m_buffer.isEmpty() && !m_endOfData) {
        bytes.resize(ChunkSize);
        qint64 got = 0;
        // The encoding is told by the first bytes, so the first piece is at least three long.
        const qint64 wanted = m_decoder ? 1 : 3;
        while (got < wanted) {
            const qint64 n = m_device.read(bytes.data() + got, ChunkSize - got);
            if (n < 0)
                fail(m_device.errorString());
            if (n == 0) {
                m_endOfData = true;
                break;
            }
            got += n;
        }
        bytes.truncate(got);
        if (!m_decoder)
            chooseDecoder(bytes);
        m_buffer = m_decoder->decode(bytes);
        if (m_endOfData && m_decoder->holdsPartialCharacter())
            m_buffer.append(QChar::ReplacementCharacter);
    }
    return !m_buffer.isEmpty();
}

bool TextReader::atEnd()
{
    return !m_itemFollows && !hasMore();
}

void TextReader::skipLineEnd()
{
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

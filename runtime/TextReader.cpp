#include "TextReader.h"

#include "RuntimeError.h"

namespace varomel::runtime {

namespace {

constexpr qint64 ChunkSize = 64 * 1024;

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }
bool isLineEnd(QChar c) { return c == u'\n' || c == u'\r'; }
bool isSeparator(QChar c) { return c == u',' || isLineEnd(c); }

// A decoder that can tell whether it holds the first bytes of a character that the file
// never finished.
class Decoder : public QStringDecoder
{
public:
    using QStringDecoder::QStringDecoder;
    bool holdsPartialCharacter() const { return state.remainingChars > 0; }
};

// Appends c to a text that is being collected; true once the text has passed maxLength
// characters (the second half of a surrogate pair adds no character).
bool appendCharacter(QString &text, qsizetype &count, QChar c, qsizetype maxLength)
{
    if (!(c.isLowSurrogate() && !text.isEmpty() && text.back().isHighSurrogate()))
        ++count;
    text.append(c);
    return count > maxLength;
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
        if (m_endOfData && static_cast<Decoder &>(*m_decoder).holdsPartialCharacter())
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

QString TextReader::readItem(qsizetype maxLength)
{
    m_itemFollows = false;
    QString item;
    qsizetype count = 0;
    while (hasMore() && isBlank(peek()))
        ++m_position;
    if (!hasMore())
        return item;

    if (peek() == u'"') {
        ++m_position;
        while (hasMore()) {
            const QChar c = peek();
            if (isLineEnd(c))
                break;
            ++m_position;
            if (c == u'"')
                break;
            if (appendCharacter(item, count, c, maxLength))
                return item;
        }
        while (hasMore() && !isSeparator(peek()))
            ++m_position;
    } else {
        // Blanks inside an item belong to it, those at its end do not: hold them back until
        // the next character shows which they are. More than maxLength + 1 of them cannot be
        // part of an item that is short enough, so no more are kept.
        QString blanks;
        while (hasMore()) {
            const QChar c = peek();
            if (isSeparator(c))
                break;
            ++m_position;
            if (isBlank(c)) {
                if (blanks.size() <= maxLength)
                    blanks.append(c);
                continue;
            }
            for (const QChar blank : std::as_const(blanks)) {
                if (appendCharacter(item, count, blank, maxLength))
                    return item;
            }
            blanks.clear();
            if (appendCharacter(item, count, c, maxLength))
                return item;
        }
    }

    if (hasMore()) {
        if (peek() == u',') {
            ++m_position;
            m_itemFollows = true;
        } else {
            skipLineEnd();
        }
    }
    return item;
}

QString TextReader::readLine(qsizetype maxLength)
{
    m_itemFollows = false;
    if (!hasMore())
        fail(QStringLiteral("the file ends before the line that was expected"));
    QString line;
    qsizetype count = 0;
    while (hasMore()) {
        const QChar c = peek();
        ++m_position;
        if (c == u'\n')
            break;
        if (appendCharacter(line, count, c, maxLength))
            break;
    }
    return line;
}

} // namespace varomel::runtime

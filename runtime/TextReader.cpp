#include "TextReader.h"

#include "RuntimeError.h"
#include "Texts.h"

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

// Cuts what has been collected after position `from` of a text once it has passed maxLength
// characters, to its first maxLength + 1; true when it was cut. Counting is needed only when
// the code units pass the limit, since a text never has more characters than code units.
bool cutPastLimit(QString &text, qsizetype from, qsizetype maxLength)
{
    const QStringView collected = QStringView(text).sliced(from);
    if (collected.size() <= maxLength || characterCount(collected) <= maxLength)
        return false;
    qsizetype units = 0;
    for (qsizetype count = 0; count <= maxLength; ++count)
        units += startsSurrogatePair(collected, units) ? 2 : 1;
    text.truncate(from + units);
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

template<class Stop>
QStringView TextReader::takeUntil(Stop stop)
{
    const qsizetype begin = m_position;
    const QChar *data = m_buffer.constData();
    qsizetype end = begin;
    while (end < m_buffer.size() && !stop(data[end]))
        ++end;
    m_position = end;
    return QStringView(m_buffer).sliced(begin, end - begin);
}

void TextReader::readItem(qsizetype maxLength, QString &into)
{
    const qsizetype from = into.size();
    m_itemFollows = false;
    while (hasMore() && isBlank(peek()))
        ++m_position;
    if (!hasMore())
        return;

    if (peek() == u'"') {
        ++m_position;
        while (hasMore()) {
            into.append(takeUntil([](QChar c) { return c == u'"' || isLineEnd(c); }));
            if (cutPastLimit(into, from, maxLength))
                return;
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
    } else {
        // Blanks inside an item belong to it, those at its end do not: blanks at the end of
        // a piece are held back until the next piece shows which they are. More than
        // maxLength + 1 of them cannot be part of an item that is short enough, so no more
        // are kept.
        QString blanks;
        while (hasMore()) {
            const QStringView piece = takeUntil(isSeparator);
            const qsizetype held = trailingBlanks(piece);
            if (held < piece.size()) {
                if (!blanks.isEmpty()) {
                    into.append(blanks);
                    blanks.resize(0);
                }
                into.append(piece.first(piece.size() - held));
                if (cutPastLimit(into, from, maxLength))
                    return;
            }
            if (held > 0)
                blanks.append(piece.last(std::min(held, maxLength + 1 - blanks.size())));
            if (m_position < m_buffer.size())
                break;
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
}

void TextReader::readLine(qsizetype maxLength, QString &into)
{
    const qsizetype from = into.size();
    m_itemFollows = false;
    if (!hasMore())
        fail(QStringLiteral("the file ends before the line that was expected"));
    while (hasMore()) {
        into.append(takeUntil([](QChar c) { return c == u'\n'; }));
        if (cutPastLimit(into, from, maxLength))
            return;
        if (m_position < m_buffer.size()) {
            ++m_position;
            return;
        }
    }
}

} // namespace varomel::runtime

// Reads a text file as items or as lines.
//
// Encoding: UTF-8, with a UTF-8 byte-order mark at the start skipped; a file that starts with
// a UTF-16 byte-order mark (either order) is read as UTF-16. Bytes that are not valid become
// U+FFFD, never a failure.
//
// Items are separated by commas and line ends (LF, CRLF or a lone CR). Blanks (spaces and
// tabs) before and after an item are dropped. An item that starts with a double quote runs to
// the next double quote on the same line, or to the line end; the quotes are not part of it,
// and whatever stands between the closing quote and the next separator is dropped. The line
// end after the last item of a file makes no further item; an empty line, or two separators
// in a row, make an empty item, and so does a comma at the very end of the file.
#pragma once

#include <QIODevice>
#include <QString>
#include <QStringDecoder>

#include <optional>

namespace varomel::runtime {

class TextReader
{
public:
    // name is the file's name as messages show it.
    TextReader(QIODevice &device, QString name);

    bool atEnd();
    // The next item. An item or line of more than maxLength characters comes back as its
    // first maxLength + 1 characters, and the rest of it stays unread. What comes back is valid
    // until the next call.
    QStringView readItem(qsizetype maxLength);
    // The next line without its line end; fails at the end of the file.
    QStringView readLine(qsizetype maxLength);

private:
    // Decodes the next piece of the file; false at its end.
    bool fill();
    bool hasMore() { return m_position < m_buffer.size() || fill(); }
    // The next character, not taken; only after hasMore().
    QChar peek() const { return m_buffer[m_position]; }
    void skipLineEnd();
    void skipSeparator();
    QStringView readQuotedItem(qsizetype maxLength);
    QStringView readLongItem(QStringView start, qsizetype maxLength);
    // Takes the characters from the current position up to the first one that stop() accepts,
    // or to the end of what is decoded, and returns them.
    template<class Stop> QStringView takeUntil(Stop stop);
    void chooseDecoder(const QByteArray &start);
    [[noreturn]] void fail(const QString &reason) const;

    // A decoder that can tell whether it holds the first bytes of a character that the file
    // never finished.
    class Decoder : public QStringDecoder
    {
    public:
        using QStringDecoder::QStringDecoder;
        bool holdsPartialCharacter() const { return state.remainingChars > 0; }
    };

    QIODevice &m_device;
    QString m_name;
    std::optional<Decoder> m_decoder;
    QString m_buffer;
    qsizetype m_position = 0;
    // An item or line that does not lie whole in the buffer is put together here.
    QString m_assembled;
    bool m_endOfData = false;
    // A comma was the last separator taken, so one more item follows even at the end.
    bool m_itemFollows = false;
};

} // namespace varomel::runtime

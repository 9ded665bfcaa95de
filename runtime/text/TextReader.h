// Reads a text file as items or as lines.
//
// Encoding: UTF-8, with a UTF-8 byte-order mark at the start skipped; a file that starts with
// a UTF-16 byte-order mark (either order) is read as UTF-16. Every byte that is not part of a
// well-formed UTF-8 sequence is one character, U+FFFD (an odd last byte of UTF-16 too), never
// a failure. The file is read in pieces, and what it reads does not depend on their size.
//
// Items are separated by commas and line ends (LF, CRLF or a lone CR). Blanks (spaces and
// tabs) before and after an item are dropped. An item that starts with a double quote runs to
// the next double quote on the same line, or to the line end; the quotes are not part of it,
// and whatever stands between the closing quote and the next separator is dropped. The line
// end after the last item of a file makes no further item; an empty line, or two separators
// in a row, make an empty item, and so does a comma at the very end of the file.
#pragma once

#include "runtime/text/ByteSource.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varomel::runtime {

// The most bytes that a read takes from a file at once.
inline constexpr std::ptrdiff_t ReadPieceSize = std::ptrdiff_t {64} * 1024;

class TextReader
{
public:
    // name is the file as messages show it ("\"in.txt\"", "standard input"); pieceSize the most
    // bytes read at once.
    TextReader(ByteSource &source, std::string name, std::ptrdiff_t pieceSize = ReadPieceSize);

    bool atEnd();
    // The next item. An item or line of more than maxLength characters comes back as its
    // first maxLength + 1 characters, and the rest of it stays unread. What comes back is valid
    // until the next call.
    std::u16string_view readItem(std::ptrdiff_t maxLength);
    // The line, counted from 1, on which the item last read began.
    std::ptrdiff_t itemLine() const { return m_itemLine; }
    // The next line without its line end; fails at the end of the file.
    std::u16string_view readLine(std::ptrdiff_t maxLength);

    // Many short items or lines at once, as readItem and readLine would read them one by one,
    // while they are plain and read already; what is not so plain is left to readItem and
    // readLine. The characters of each are appended to characters, and its end there to ends;
    // the count taken comes back.
    //
    // Plain items: ASCII characters other than blanks, quotes and separators, each item ended
    // by a LF. At most mostItems of them, and none that would bring the characters taken past
    // mostCharacters.
    std::ptrdiff_t readPlainItems(std::ptrdiff_t mostItems, std::ptrdiff_t mostCharacters,
                                  std::vector<char16_t> &characters,
                                  std::vector<std::uint32_t> &ends);
    // Lines of one ASCII character each, at most mostLines of them.
    std::ptrdiff_t readCharacterLines(std::ptrdiff_t mostLines, std::vector<char16_t> &characters,
                                      std::vector<std::uint32_t> &ends);
    // The same lines, at most characters.size() of them, their characters written to characters
    // as the file holds them: UTF-8 is taken from its bytes as they stand, and decoded only from
    // a line with a byte of 0x80 or more to its end, for readLine. The count taken comes back.
    std::ptrdiff_t readCharacterBytes(std::span<char> characters);

private:
    enum class Encoding { Unknown, Utf8, Utf16LE, Utf16BE };

    // Decodes the bytes left, reading the next piece of the file where they are none, or only
    // the start of a character; false at its end. Only once every character decoded is taken.
    bool fill();
    bool hasMore() { return m_position < m_size || fill(); }
    // The next character, not taken; only after hasMore().
    char16_t peek() const { return m_buffer[static_cast<size_t>(m_position)]; }
    // Moves the bytes left (at most three) to the front and reads a piece after them: at least
    // one byte, or to the end of the file; the first piece tells the encoding.
    void readPiece();
    void readBytes(std::ptrdiff_t wanted);
    void chooseEncoding(std::ptrdiff_t &skip);
    // Decodes the bytes left up to end into the buffer; a character that they cut off stays left
    // for the next piece, unless this is the last one.
    void decodeUtf8(std::ptrdiff_t end, bool last);
    void decodeUtf16(bool last);
    // Decodes the line at the start of the bytes left, up to its LF, or all of them where the
    // piece ends first.
    void decodeLine();
    void skipLineEnd();
    // The plain item at the position, ended by a LF that the buffer holds, taken with its LF;
    // nothing, and nothing taken, where the item is not so plain.
    std::u16string_view takePlainLine(std::ptrdiff_t maxLength);
    void skipSeparator();
    std::u16string_view readQuotedItem(std::ptrdiff_t maxLength);
    std::u16string_view readLongItem(std::u16string_view start, std::ptrdiff_t maxLength);
    // Takes the characters from the current position up to the first one that stop() accepts,
    // or to the end of what is decoded, and returns them.
    template<class Stop> std::u16string_view takeUntil(Stop stop);
    [[noreturn]] void fail(const std::string &reason) const;

    ByteSource &m_source;
    std::string m_name;
    std::ptrdiff_t m_pieceSize;
    Encoding m_encoding = Encoding::Unknown;
    // The bytes of the piece read, after those left over from the one before: those from
    // m_byteStart to m_byteEnd are neither decoded nor taken yet. Room that is written before it
    // is read, so never filled in advance.
    std::ptrdiff_t m_room;
    std::unique_ptr<char[]> m_bytes;
    std::ptrdiff_t m_byteStart = 0;
    std::ptrdiff_t m_byteEnd = 0;
    // The characters decoded from the bytes, which come before those left: m_size of them, in
    // room made once for the most that a piece can give.
    std::unique_ptr<char16_t[]> m_buffer;
    std::ptrdiff_t m_size = 0;
    std::ptrdiff_t m_position = 0;
    // An item or line that does not lie whole in the buffer is put together here.
    std::u16string m_assembled;
    bool m_endOfData = false;
    // A comma was the last separator taken, so one more item follows even at the end.
    bool m_itemFollows = false;
    std::ptrdiff_t m_line = 1;
    std::ptrdiff_t m_itemLine = 0;
};

} // namespace varomel::runtime

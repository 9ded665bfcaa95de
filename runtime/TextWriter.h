// Writes texts as lines of a text file, as TextReader reads them back: UTF-8 with LF line ends.
// The reader skips a byte-order mark at the start of a file, so a file whose first line begins
// with U+FEFF gets one of its own before it, and the character reads back as it was written. A
// half of a surrogate pair without its other half is written as U+FFFD.
//
// The lines are collected in memory; the owner takes them out (pending, clear) and writes
// them where they go. The real files and their stand-in in the tests both write through it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace varomel::runtime {

inline constexpr char Utf8ByteOrderMark[] = "\xEF\xBB\xBF";

class TextWriter
{
public:
    // Pending output past this size is to be written out.
    static constexpr size_t PieceSize = size_t {64} * 1024;

    TextWriter() { m_bytes.reserve(PieceSize + 64); }

    void writeLine(std::u16string_view text);

    std::string_view pending() const noexcept { return m_bytes; }
    bool full() const noexcept { return m_bytes.size() >= PieceSize; }
    void clear() noexcept { m_bytes.clear(); }

private:
    void appendEncoded(std::u16string_view text);

    std::string m_bytes;
    bool m_firstLine = true;
};

} // namespace varomel::runtime

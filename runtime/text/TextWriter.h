// Writes texts as lines of a text file, as TextReader reads them back: UTF-8 with LF line ends.
// The reader skips a byte-order mark at the start of a file, so a file whose first line begins
// with U+FEFF gets one of its own before it, and the character reads back as it was written. A
// half of a surrogate pair without its other half is written as U+FFFD.
//
// The lines are collected in memory; the owner takes them out (pending, clear) and writes
// them where they go. The real files and their stand-in in the tests both write through it.
#pragma once

#include "runtime/text/Texts.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace varomel::runtime {

inline constexpr char Utf8ByteOrderMark[] = "\xEF\xBB\xBF";

class TextWriter
{
public:
    // Pending output past this size is to be written out.
    static constexpr size_t PieceSize = size_t {64} * 1024;

    // Digits and codes are ASCII: one byte each, written with no encoding.
    void writeLine(std::u16string_view text)
    {
        // A code unit takes at most three bytes of UTF-8; a mark and a line end four more.
        const size_t most = text.size() * 3 + 4;
        if (m_size - m_used < most)
            grow(most);
        char *out = m_bytes.get() + m_used;
        if (m_firstLine) [[unlikely]]
            out = startFile(text, out);
        char *const lineStart = out;
        for (const char16_t unit : text) {
            if (unit >= 0x80) [[unlikely]] {
                out = encodeUtf8(text, lineStart);
                break;
            }
            *out++ = static_cast<char>(unit);
        }
        *out++ = '\n';
        m_used = static_cast<size_t>(out - m_bytes.get());
    }

    // Bytes that are lines of ASCII already, each with its line end.
    void writeBytes(std::string_view bytes)
    {
        if (m_size - m_used < bytes.size())
            grow(bytes.size());
        std::memcpy(m_bytes.get() + m_used, bytes.data(), bytes.size());
        m_used += bytes.size();
        m_firstLine = m_firstLine && bytes.empty();
    }

    std::string_view pending() const noexcept { return {m_bytes.get(), m_used}; }
    bool full() const noexcept { return m_used >= PieceSize; }
    void clear() noexcept { m_used = 0; }

private:
    // The byte-order mark where the first line needs one; where the line begins.
    char *startFile(std::u16string_view text, char *out);

    // Makes room for more bytes after those pending.
    void grow(size_t more);

    // Room that is written before it is read, so never filled in advance.
    size_t m_size = PieceSize + 64;
    std::unique_ptr<char[]> m_bytes = std::make_unique_for_overwrite<char[]>(m_size);
    size_t m_used = 0;
    bool m_firstLine = true;
};

} // namespace varomel::runtime

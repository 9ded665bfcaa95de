// The reads of the numbered text files: each one the open file's reader's.
#include "runtime/files/NumberedTextFiles.h"

#include "runtime/text/TextReader.h"

namespace varomel::runtime {

// Hands every read to the TextReader that open() made for the number and close() destroys, so
// nothing about the text is kept here, and reader() throws RuntimeError first where no file is
// open or it is open for writing.
std::u16string_view NumberedTextFiles::readItem(int fileNumber, std::ptrdiff_t maxLength)
{
    return reader(fileNumber).readItem(maxLength);
}

std::ptrdiff_t NumberedTextFiles::itemLine(int fileNumber)
{
    // An output fails here, having no reader, whereas atEnd() answers true for it.
    return reader(fileNumber).itemLine();
}

std::u16string_view NumberedTextFiles::readLine(int fileNumber, std::ptrdiff_t maxLength)
{
    return reader(fileNumber).readLine(maxLength);
}

std::ptrdiff_t NumberedTextFiles::readPlainItems(int fileNumber, std::ptrdiff_t mostItems,
                                                 std::ptrdiff_t mostCharacters,
                                                 std::vector<char16_t> &characters,
                                                 std::vector<std::uint32_t> &ends)
{
    // The limits go on as given; only the file number is checked beforehand.
    return reader(fileNumber).readPlainItems(mostItems, mostCharacters, characters, ends);
}

std::ptrdiff_t NumberedTextFiles::readCharacterLines(int fileNumber, std::ptrdiff_t mostLines,
                                                     std::vector<char16_t> &characters,
                                                     std::vector<std::uint32_t> &ends)
{
    return reader(fileNumber).readCharacterLines(mostLines, characters, ends);
}

std::ptrdiff_t NumberedTextFiles::readCharacterBytes(int fileNumber, std::span<char> characters)
{
    // Even an empty span needs a valid number: 0 or 512 fails as not open, the table's being 1 to
    // 511.
    return reader(fileNumber).readCharacterBytes(characters);
}

} // namespace varomel::runtime

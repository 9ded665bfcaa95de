// The README's rules for reading a file and coding it, written out on their own, plainly and
// slowly, from the README alone: the reference that the program is compared with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varomel::testing {

// The characters of the file: UTF-8, or UTF-16 after its byte-order mark; every byte that is
// not part of a well-formed UTF-8 sequence is one U+FFFD.
std::u16string readmeDecode(std::string_view bytes);

// The items of the file, all of them, however long.
std::vector<std::u16string> readmeItems(std::string_view bytes);

// The same, each with the line it begins on, counted from 1 (every line end, LF, CRLF or a
// lone CR, ends a line).
struct ReadmeItem
{
    std::u16string text;
    std::ptrdiff_t line = 0;
};
std::vector<ReadmeItem> readmeItemsOnLines(std::string_view bytes);

// The record that --info prints for the file, up to its name (without the tab before it):
// "CODES\tX\tITEMS\tLINE\tSTATE"; nothing when the run must fail.
std::optional<std::string> readmeInfoRecord(std::string_view bytes);

// The lines of Varomel.txt for the file, or nothing when the run must fail (a limit passed).
std::optional<std::vector<std::string>> readmeCodes(std::string_view bytes);

// Those lines as the bytes of Varomel.txt, each with its line end; empty when the run must fail.
std::string readmeResultFile(std::string_view bytes);

} // namespace varomel::testing

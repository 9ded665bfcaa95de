// What must hold of every run and every reading on any input, checked on in-memory files
// against the README's rules: for the fuzzers, for the regression test that replays what they
// found, and for the tests that generate inputs.
#pragma once

#include "tests/support/TestRandom.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace varomel::testing {

// An input of so many pieces, each one of what the README's rules tell apart: digits,
// separators, line ends of every kind, quotes, blanks, a letter, byte-order marks, bytes that
// are not UTF-8, characters of every length and a NUL byte.
std::string generatedInput(TestRandom &random, std::size_t pieces);

// A work file of so many lines, most of one digit, the others what its reading back tells apart:
// empty, of two characters, of a CR, of a character of any length, of bytes that are not UTF-8
// or a sequence cut short, a byte-order mark; with a mark of UTF-8 or UTF-16 before the first
// line or none, and the last line with or without its end.
std::string generatedWorkFile(TestRandom &random, std::size_t lines);

// The sizes of read piece that every reading is tried with, besides the real one.
inline constexpr std::ptrdiff_t PieceSizes[] = {1, 2, 3, 4, 7, 4096};

// Runs the conversion on the bytes as its input and checks that it writes exactly the codes
// that the README's rules give, or fails, with a message, exactly when they say a limit is
// passed; that a completed run leaves no work file and a failed one nothing open, no work file
// and the old result; and that the filter, from standard input or a file to standard output or
// a file, writes byte for byte the same codes, or fails alike. Returns what went wrong, or an
// empty string.
std::string checkRun(std::string_view input);

// Reads the bytes as items, in pieces of every size of PieceSizes and of the real size, and
// checks that each reading gives exactly the items of the README's rules: split at every
// separator and nowhere else, trimmed of blanks unless quoted, the same whatever the piece
// size. Returns what went wrong, or an empty string.
std::string checkItemRead(std::string_view input);

// Reads the bytes as a work file is read back, the lines of one ASCII character many at a time
// (from the bytes as they stand, or as characters) and every other line on its own, in pieces
// of every size of PieceSizes and of the real size, and checks that each reading gives exactly
// the lines that a reading line by line gives, of the same characters. Returns what went wrong,
// or an empty string.
std::string checkCharacterLineRead(std::string_view workFile);

} // namespace varomel::testing

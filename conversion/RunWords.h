// The words of a run's outcome, each sentence made here alone, for the converter, its batches and
// the window alike: the prompt and the completion message that a run shows, the converter's line
// of -v, and what is said where some of the file was left unread: the converter's note, the
// window's box, or --strict's failure.
#pragma once

#include "conversion/ConversionRun.h"
#include "runtime/RuntimeError.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace varomel::conversion {

inline constexpr std::string_view SelectFilePrompt = "Select File for converting";
inline constexpr std::string_view ConvertedPrompt = "  Converted text saved in Varomel.txt   ";

// An input as messages show it: "standard input" for StreamName, else the quoted path.
std::string shownInput(const std::string &inputPath);

// An output as messages show it: "standard output" for StreamName, else the quoted path.
std::string shownOutput(const std::string &outputPath);

// The completion message, naming the output: ConvertedPrompt for the result file.
std::string completionText(const std::string &output);

// The converter's line of -v: ""a.txt" -> "out/a.txt": 1200 codes" ("1 code" for one).
std::string codesLine(const std::string &inputPath, const std::string &outputPath,
                      std::ptrdiff_t codes);

// The converter's line of -v for an output that -u left alone: ""a.txt" -> "out/a.txt": up to
// date".
std::string upToDateLine(const std::string &inputPath, const std::string &outputPath);

// Where the reading stopped, and the line of the empty item or of the last item read, said to
// a user who wonders why the result is shorter than the file; each names the input, since many
// runs may print to one place. Nothing for a file read to its end.
//
// The converter's note: "note: "in.txt": the coding stopped at the empty item on line 3; the
// rest of the file was not read".
std::string unreadNote(const std::string &inputPath, ReadingStop stop, std::ptrdiff_t stopLine);
// --check's note, of what the conversion would leave unread: ""in.txt": the coding would stop
// at the empty item on line 3"; nothing for a file that would be read to its end.
std::string checkNote(const std::string &inputPath, ReadingStop stop, std::ptrdiff_t stopLine);
// The window's box, for a user who has no standard error to read the note on: "The coding
// stopped at the empty item on line 2 of "/home/me/cut.txt"; the rest of the file was not
// converted.", or, for the limit, where the items left unread begin (restLine).
std::string windowUnreadNote(const std::string &inputPath, ReadingStop stop,
                             std::ptrdiff_t stopLine, std::ptrdiff_t restLine);

// --strict's failure, where the reading did not reach the end (stop is not EndOfFile): ""a.txt":
// the coding stopped at the empty item on line 2; nothing was written".
runtime::RuntimeError unreadFailure(const std::string &inputPath, ReadingStop stop,
                                    std::ptrdiff_t stopLine);

} // namespace varomel::conversion

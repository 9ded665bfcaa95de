// The conversion run: reads the chosen file item by item, writes its characters one per line
// to the work file, reads them back and writes the code of each, against the character before
// it, as one line of the result file; then deletes the work file, says so and ends the program.
//
// A failure throws runtime::RuntimeError and leaves nothing behind: every file the run opened
// is closed, a work file it made is removed, and the result file is either the complete new
// one or, after any failure, exactly the old one.
#pragma once

#include "runtime/FileNameSource.h"
#include "runtime/MessageBox.h"
#include "runtime/ProgramEnd.h"
#include "runtime/TextFiles.h"

#include <QStringView>

namespace varomel::conversion {

// The most items read, the most characters of one item, and the most characters in all.
inline constexpr qsizetype MaxIndex = 250000;

inline constexpr QStringView WorkFileName = u"Convert.txt";
inline constexpr QStringView ResultFileName = u"Varomel.txt";

inline constexpr QStringView SelectFilePrompt = u"Select File for converting";
inline constexpr QStringView ConvertedPrompt = u"  Converted text saved in Varomel.txt   ";

// The numbers by which the run names its open files.
inline constexpr int ReadFileNumber = 1; // the input, then the work file read back
inline constexpr int WorkFileNumber = 2; // the work file being written
inline constexpr int ResultFileNumber = 3; // the result file being written

struct RunServices
{
    const runtime::FileNameSource &dialog;
    runtime::TextFiles &files;
    runtime::MessageBox &messages;
    runtime::ProgramEnd &programEnd;
};

enum class RunOutcome {
    // No file was chosen; the user was told so and the program goes on.
    NoFileChosen,
    // The result is written, the user was told so and the program was asked to end.
    Converted,
};

RunOutcome runConversion(const RunServices &services);

} // namespace varomel::conversion

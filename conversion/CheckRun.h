// What a FILE holds and what its conversion would do, found with nothing written anywhere: the
// record of --info, the checks of --check, and the outputs that -u leaves alone.
//
//   FileSurvey survey = surveyInput(files, input);          the input read as a conversion
//                                                           reads it; it fails as the run would
//   FileSurvey survey = checkConversion(files, input, ...);  every step but the writing: the
//                                                           input against its output, what
//                                                           would refuse the output, the reading
#pragma once

#include "conversion/Batch.h"
#include "conversion/ConversionRun.h"
#include "conversion/ParentFolders.h"
#include "runtime/files/TextFiles.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace varomel::conversion {

struct FileSurvey
{
    // The codes that a conversion would write, and how many of them are NoCode.
    std::ptrdiff_t codes = 0;
    std::ptrdiff_t noCodes = 0;
    // The items coded, and the line of the last of them; of the empty item, where one stops the
    // coding.
    std::ptrdiff_t items = 0;
    std::ptrdiff_t line = 0;
    ReadingStop stop = ReadingStop::EndOfFile;
};

// Reads the input (a file; standard input for StreamName) whole, as a conversion does, and
// closes it. Throws runtime::RuntimeError where its conversion would fail in the reading.
FileSurvey surveyInput(runtime::TextFiles &files, const std::string &inputPath);

// Everything that the conversion of the input into the output would do but write, take or
// sweep, in its order: the input checked against the output (the result file, for a conversion
// through the work file: workFileRun), the input read, then, unless the reading stopped where
// leftUnread fails it, the output looked at as its opening would (the work file too, for
// workFileRun). With --parents, the folders of the way below the
// target folder are looked at first, as their making would find them; where one is not there,
// neither is the output. Throws runtime::RuntimeError as that conversion would fail.
FileSurvey checkConversion(runtime::TextFiles &files, const std::string &inputPath,
                           const std::string &outputPath, bool workFileRun, LeftUnread leftUnread,
                           const std::optional<ParentFolders> &parents = std::nullopt);

// The record of --info, without its end: the codes, the NoCodes among them, the items, the
// line, the state ("whole", "stopped" or "cut") and the input's name as its bytes stand, each
// after a tab but the first.
std::string infoRecord(const FileSurvey &survey, const std::string &inputPath);

// Marks each item whose output is a regular file whose modification time is not older than its
// FILE's (-u): it is left alone, nothing read and nothing written. An item whose FILE is its own
// output is not marked: its run refuses it.
void markUpToDate(runtime::TextFiles &files, std::vector<BatchItem> &items);

} // namespace varomel::conversion

/*
 * Works out what a conversion would find by taking its steps without the writing. An input is
 * opened, read into items and closed through RunFiles, and its characters are coded only to be
 * counted; checkConversion puts the checks of names and output around that reading. Marking items
 * as up to date reads no input and needs their outputs planned first.
 */
#include "conversion/CheckRun.h"

#include "conversion/DigitPairCodes.h"
#include "conversion/FilterRun.h"
#include "conversion/ItemCodes.h"
#include "conversion/RunFiles.h"
#include "runtime/RuntimeError.h"

namespace varomel::conversion {

namespace {

FileSurvey surveyOf(const ItemsRead &items)
{
    FileSurvey survey;
    survey.items = static_cast<std::ptrdiff_t>(items.itemEnds.size());
    survey.stop = items.stop;
    // A reading that stopped early reports the line it stopped at, not that of the last item.
    survey.line = items.stop == ReadingStop::EndOfFile ? items.lastLine : items.stopLine;
    PairCoder coder;
    forEachItemCharacter(items, [&](std::u16string_view character) {
        ++survey.codes;
        if (coder.code(character) == NoCode)
            ++survey.noCodes;
    });
    return survey;
}

const char *stateOf(ReadingStop stop)
{
    switch (stop) {
    case ReadingStop::EndOfFile:
        break;
    case ReadingStop::EmptyItem:
        return "stopped";
    case ReadingStop::ItemLimit:
        return "cut";
    }
    return "whole";
}

} // namespace

FileSurvey surveyInput(runtime::TextFiles &files, const std::string &inputPath)
{
    RunFiles run(files);
    FileSurvey survey;
    // The survey leaves the guarded steps by reference, as the step itself has to return a
    // RunOutcome, which stays empty here.
    run.guard([&] {
        run.open(ReadFileNumber,
                 inputPath == StreamName ? runtime::FileMode::StandardInput
                                         : runtime::FileMode::Input,
                 inputPath);
        survey = surveyOf(readItems(files, inputPath));
        run.close(ReadFileNumber);
        run.succeeded();
        return RunOutcome {};
    });
    return survey;
}

FileSurvey checkConversion(runtime::TextFiles &files, const std::string &inputPath,
                           const std::string &outputPath, bool workFileRun, LeftUnread leftUnread,
                           const std::optional<ParentFolders> &parents)
{
    runtime::FileNaming &names = files.names();
    // Looked at before the input is, though the answer counts only at the end, where it decides
    // whether the output itself is checked.
    const bool foldersThere = !parents || parentFoldersThere(names, *parents, inputPath);
    if (workFileRun)
        requireSafeInput(files, inputPath);
    else
        requireInputOtherThanOutput(names, inputPath, outputPath);
    const FileSurvey survey = surveyInput(files, inputPath);
    // The survey goes back with its stop still set, so the caller can tell this case; the output
    // is not looked at.
    if (leftUnread == LeftUnread::Fails && survey.stop != ReadingStop::EndOfFile)
        return survey;
    runtime::OutputPlace output = outputPath == StreamName ? runtime::OutputPlace::standardOutput()
                                                           : names.resolveOutput(outputPath);
    // The earlier check had only the output's path to go by; this one has the place it resolved
    // to.
    requireOutputOtherThanInput(names, inputPath, output);
    if (workFileRun) {
        names.checkWorkFile(std::string(WorkFileName));
        // The result file is replaced, whatever stands under its name.
        output.name.kind = runtime::OutputKind::File;
    }
    if (foldersThere)
        names.checkOutput(output);
    return survey;
}

std::string infoRecord(const FileSurvey &survey, const std::string &inputPath)
{
    return std::to_string(survey.codes) + '\t' + std::to_string(survey.noCodes) + '\t'
        + std::to_string(survey.items) + '\t' + std::to_string(survey.line) + '\t'
        + stateOf(survey.stop) + '\t' + inputPath;
}

void markUpToDate(runtime::TextFiles &files, std::vector<BatchItem> &items)
{
    runtime::FileNaming &names = files.names();
    for (BatchItem &item : items) {
        if (!item.failure.empty() || item.input() == StreamName)
            continue;
        // Both checks throw where input and output are the same file, so the comparison of times
        // is then never reached and upToDate keeps its value. Catching inside the loop lets the
        // remaining items still be marked.
        try {
            const runtime::OutputPlace output = names.resolveOutput(std::string(item.output()));
            requireInputOtherThanOutput(names, std::string(item.input()),
                                        std::string(item.output()));
            requireOutputOtherThanInput(names, std::string(item.input()), output);
            item.upToDate = names.isUpToDate(std::string(item.input()), output);
        } catch (const runtime::RuntimeError &) {
            // Its run refuses it, in its turn.
        }
    }
}

} // namespace varomel::conversion

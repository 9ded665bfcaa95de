/*
 * Goes through the items without converting them, printing records to standard output and words to
 * the stream the options name. lookAt turns one item into a survey, or tells why there is none;
 * checkFiles prints from the survey and folds each result into one answer. A failed item does not
 * stop the ones after it; only an error on standard output does.
 */
#include "apps/varomel-convert/CheckFiles.h"

#include "conversion/CheckRun.h"
#include "conversion/RunWords.h"
#include "runtime/RuntimeError.h"

#include <cstdio>
#include <exception>
#include <string>

namespace varomel::apps {

namespace {

// What became of one item: its survey, or nothing where it could not be read or checked (its
// failure told already), or where it is up to date (told too, with -v).
std::optional<conversion::FileSurvey> lookAt(const conversion::BatchItem &item,
                                             const ConverterOptions &options,
                                             runtime::TextFiles &files, bool workFileRun)
{
    // A failure set earlier, such as an empty name in a list, is told here in the item's turn, and
    // the item is never opened.
    if (!item.failure.empty()) {
        printConverterLine(options.words, item.failure);
        return std::nullopt;
    }
    if (item.upToDate) {
        if (options.verbose)
            printConverterLine(
                options.words,
                conversion::upToDateLine(std::string(item.input()), std::string(item.output())));
        return std::nullopt;
    }
    // Caught for each item, so that an unreadable FILE costs only its own survey and the loop in
    // checkFiles goes on.
    try {
        // --info alone needs the input only; no output has been named for the item in that case.
        if (!options.check)
            return conversion::surveyInput(files, std::string(item.input()));
        const conversion::LeftUnread leftUnread
            = options.strict ? conversion::LeftUnread::Fails : conversion::LeftUnread::Noted;
        return conversion::checkConversion(files, std::string(item.input()),
                                           std::string(item.output()), workFileRun, leftUnread,
                                           conversion::parentFoldersOf(item));
    } catch (const std::exception &) {
        printConverterLine(options.words, runtime::currentFailure().message);
    }
    return std::nullopt;
}

} // namespace

bool checkFiles(const std::vector<conversion::BatchItem> &items, const ConverterOptions &options,
                runtime::TextFiles &files, bool workFileRun)
{
    bool allWhole = true;
    for (const conversion::BatchItem &item : items) {
        // Records and words in the order they are made, also where both go to one place.
        std::fflush(stdout);
        const std::optional<conversion::FileSurvey> survey
            = lookAt(item, options, files, workFileRun);
        if (!survey) {
            // No survey means up to date or failed, and only item.upToDate tells them apart. Once
            // false, allWhole stays false, whatever later items give.
            allWhole = allWhole && item.upToDate;
            continue;
        }
        if (options.info) {
            std::string record = conversion::infoRecord(*survey, std::string(item.input()));
            record += options.zero ? '\0' : '\n';
            std::fwrite(record.data(), 1, record.size(), stdout);
            // The record may still be buffered, so a failed write can show only after a later
            // flush; the error flag stays set until then. The last record is left to the caller's
            // own flush.
            if (std::ferror(stdout))
                return false;
        }
        // With --info alone, being read is enough: an input that stopped early does not make the
        // answer false.
        if (!options.check)
            continue;
        // This item's own record has to be out before its words.
        std::fflush(stdout);
        if (options.verbose) {
            printConverterLine(options.words,
                               conversion::codesLine(std::string(item.input()),
                                                     std::string(item.output()), survey->codes));
        }
        if (survey->stop == conversion::ReadingStop::EndOfFile)
            continue;
        // Set before quiet is looked at, so -q silences the note but does not change the exit
        // status.
        allWhole = false;
        if (!options.quiet) {
            printConverterLine(
                options.words,
                conversion::checkNote(std::string(item.input()), survey->stop, survey->line));
        }
    }
    return allWhole;
}

} // namespace varomel::apps

// varomel-convert: the conversion run without a window. The paths come from the command line,
// exactly as the system hands them over; the messages go to standard output, failures and notes
// to standard error. With "-" as FILE, or with an output named, it is a filter that leaves the
// current directory alone; so is each FILE of a batch (-t, --suffix), converted in turn.
#include "apps/common/CommandLine.h"
#include "apps/varomel-convert/CheckFiles.h"
#include "apps/varomel-convert/ConverterOptions.h"
#include "apps/varomel-convert/NameList.h"
#include "conversion/Batch.h"
#include "conversion/CheckRun.h"
#include "conversion/ConversionRun.h"
#include "conversion/FilterRun.h"
#include "conversion/OwnStreams.h"
#include "conversion/RunWords.h"
#include "runtime/ConsoleMessageBox.h"
#include "runtime/EndingSignals.h"
#include "runtime/RuntimeError.h"
#include "runtime/files/NumberedTextFiles.h"
#include "varomel/Version.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 1;
constexpr char Program[] = "varomel-convert";

void printLine(std::FILE *words, const std::string &text)
{
    varomel::apps::printConverterLine(words, text);
}

int usageError(const std::string &what, std::FILE *words = stderr)
{
    return varomel::apps::usageError(Program, what, words);
}

// Where the program's words go, its streams being what they are: standard error, or standard
// output where that is the file of something read, or nowhere where both are.
std::FILE *wordsStream(const varomel::conversion::TakenStreams &taken)
{
    return !taken.error ? stderr : !taken.output ? stdout : nullptr;
}

// A pipe whose reader has gone ends the program as it ends other tools: silently, by SIGPIPE,
// once the run has cleaned up; unless the parent ignored SIGPIPE (pipeIgnored, read at
// start-up), which makes it a write error.
void endOnClosedPipe(int error, bool pipeIgnored)
{
    if (error != EPIPE || pipeIgnored)
        return;
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
    std::raise(SIGPIPE);
}

// Everything for standard output is written by now; a write that failed is a failure of the
// program, as it is for any tool whose output may go to a full disk or a closed pipe.
bool flushedStandardOutput(std::FILE *words, bool pipeIgnored)
{
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    const int error = errno;
    endOnClosedPipe(error, pipeIgnored);
    printLine(words,
              error != 0 ? "write error: " + varomel::runtime::systemReason(error)
                         : std::string("write error"));
    return false;
}

int finish(int status, bool pipeIgnored)
{
    return flushedStandardOutput(stderr, pipeIgnored) ? status : ExitFailure;
}

using Options = varomel::apps::ConverterOptions;

varomel::conversion::LeftUnread leftUnreadOf(const Options &options)
{
    return options.strict ? varomel::conversion::LeftUnread::Fails
                          : varomel::conversion::LeftUnread::Noted;
}

varomel::conversion::RunChoices choicesOf(const Options &options)
{
    return {leftUnreadOf(options), options.keepDate};
}

enum class Told { Converted, Failed, StandardOutputFailed };

// What became of one FILE, told alike for the FILE of a single run and for each of a batch: its
// completion messages, then, once standard output is flushed, its line of -v and its note; or
// its failure. A standard output that cannot be written ends the program, after the run's
// clean-up: by SIGPIPE, where its reader has gone.
Told tell(const varomel::conversion::BatchReport &report, const Options &options,
          varomel::runtime::MessageBox &messages, bool pipeIgnored)
{
    using namespace varomel;
    if (!report.outcome) {
        endOnClosedPipe(report.systemError, pipeIgnored);
        printLine(options.words, report.failure);
        return Told::Failed;
    }
    for (const std::string &message : report.messages)
        messages.show(message, runtime::MessageStyle::OkOnly);
    // The notes follow the completion message, also where both streams go to one place.
    if (!flushedStandardOutput(options.words, pipeIgnored))
        return Told::StandardOutputFailed;
    const conversion::BatchItem &item = *report.item;
    const conversion::RunOutcome &outcome = *report.outcome;
    if (outcome.result == conversion::RunResult::UpToDate) {
        if (options.verbose)
            printLine(
                options.words,
                conversion::upToDateLine(std::string(item.input()), std::string(item.output())));
        return Told::Converted;
    }
    if (options.verbose)
        printLine(options.words,
                  conversion::codesLine(std::string(item.input()), std::string(item.output()),
                                        outcome.codes));
    if (!options.quiet) {
        if (const std::string note
            = conversion::unreadNote(std::string(item.input()), outcome.stop, outcome.stopLine);
            !note.empty())
            printLine(options.words, note);
    }
    return Told::Converted;
}

// Converts the one FILE into its output: through the work file into the result file, or as a
// filter with "-" as FILE or with an output named.
varomel::conversion::BatchReport convertFile(const varomel::conversion::BatchItem &item,
                                             bool filter, const Options &options,
                                             varomel::runtime::TextFiles &files)
{
    using namespace varomel;
    const conversion::RunChoices choices = choicesOf(options);
    return conversion::convertAlone(item, files, [&](const conversion::RunServices &services) {
        return filter ? conversion::runFilter(std::string(item.input()), std::string(item.output()),
                                              services, choices)
                      : conversion::runConversion(std::string(item.input()), services, choices);
    });
}

// The converter's command line carried out; what it says, and its status.
int convert(int argc, char **argv, bool pipeIgnored)
{
    const varomel::apps::ParsedCommandLine parsed = varomel::apps::parseCommandLine(argc, argv);
    switch (parsed.action) {
    case varomel::apps::ParsedCommandLine::Action::Help:
        std::fputs(varomel::apps::ConverterUsage, stdout);
        return finish(ExitSuccess, pipeIgnored);
    case varomel::apps::ParsedCommandLine::Action::Version:
        varomel::apps::printVersion(Program);
        return finish(ExitSuccess, pipeIgnored);
    case varomel::apps::ParsedCommandLine::Action::UsageError:
        return usageError(parsed.problem);
    case varomel::apps::ParsedCommandLine::Action::Run:
        break;
    }
    Options options = parsed.options;
    const int firstOperand = parsed.firstOperand;

    using namespace varomel;
    // Read before anything changes what a signal does: those the parent ignored stay ignored.
    // Taken on a thread of their own: one that comes ends the program at once, wherever it
    // waits (the list of names or an input that never comes), once what the run made is removed.
    const runtime::EndingSignals ending
        = runtime::takeOnThread(runtime::EndingSignals::atStartup());
    runtime::NumberedTextFiles files({}, runtime::ReadPieceSize, ending,
                                     runtime::CurrentFolder::Kept);
    std::vector<conversion::BatchItem> items;
    if (options.files0From) {
        if (firstOperand < argc) {
            return usageError(apps::extraOperand(argv[firstOperand])
                              + "\nfile operands cannot be combined with --files0-from");
        }
        const std::string &list = *options.files0From;
        // A list whose file is one of the program's streams is not read at all.
        if (const std::string failure = conversion::listStreamFailure(files.names(), list);
            !failure.empty()) {
            printLine(wordsStream(conversion::streamsOf(files.names(), list)), failure);
            return ExitFailure;
        }
        try {
            items = apps::namesOfList(apps::readList(list), conversion::shownInput(list),
                                      list == conversion::StreamName);
        } catch (const runtime::RuntimeError &error) {
            printLine(stderr, error.message());
            return ExitFailure;
        }
    }
    if (firstOperand < argc)
        items.reserve(static_cast<size_t>(argc - firstOperand));
    for (int k = firstOperand; k < argc; ++k) {
        if (!*argv[k])
            return usageError(apps::emptyFileName());
        items.push_back({argv[k], {}, {}});
    }
    // A stream that is the file of an input takes nothing, not even a usage error.
    const conversion::TakenStreams taken = conversion::streamsOfInputs(files.names(), items);
    options.words = wordsStream(taken);
    if (options.output && options.output->empty())
        return usageError(apps::emptyFileName(), options.words);
    if (const std::string problem = apps::optionsProblem(options, items.size()); !problem.empty())
        return usageError(problem, options.words);
    // Input piped or redirected with no FILE was most likely meant to be read: say how.
    if (items.empty()) {
        return usageError(options.files0From || ::isatty(STDIN_FILENO) != 0
                              ? "missing FILE"
                              : "missing FILE (use '-' to read standard input)");
    }

    runtime::makeLimitsWriteErrors();
    try {
        // Refuses each FILE that is a stream's in its turn, before it is read.
        const auto refuseStreams
            = [&] { conversion::refuseStreamInputs(files.names(), taken, items); };
        if (options.infoOnly()) {
            refuseStreams();
            const bool allRead = apps::checkFiles(items, options, files, false);
            return finish(allRead ? ExitSuccess : ExitFailure, pipeIgnored);
        }
        const bool batch = options.batch();
        if (batch) {
            conversion::BatchTarget target = options.target;
            target.parents = options.parents;
            if (const std::string problem = conversion::planBatch(
                    files, target, items, options.files0From.value_or(std::string()));
                !problem.empty())
                return usageError(problem, options.words);
        }
        refuseStreams();
        // Without -t or --suffix, the one FILE's output is named by -o, or is the result file.
        conversion::BatchItem &first = items.front();
        const bool filter = options.output || first.input() == conversion::StreamName;
        if (!batch)
            first.setOutput(options.output.value_or(std::string(conversion::ResultFileName)));
        if (options.update)
            conversion::markUpToDate(files, items);
        if (options.check) {
            const bool allWhole = apps::checkFiles(items, options, files, !batch && !filter);
            return finish(allWhole ? ExitSuccess : ExitFailure, pipeIgnored);
        }
        // Quiet, or where standard output is the file of an input, the completion message goes
        // nowhere.
        runtime::ConsoleMessageBox messages(options.quiet || taken.output ? nullptr : stdout);
        if (!batch) {
            // An entry of a list that cannot be converted fails in its turn, as in a batch.
            const Told told
                = tell(convertFile(first, filter, options, files), options, messages, pipeIgnored);
            return told == Told::Converted ? ExitSuccess : ExitFailure;
        }
        // A FILE that fails leaves the others to be converted; a standard output that cannot be
        // written stops the batch.
        bool allConverted = true;
        conversion::runBatch(items, files, choicesOf(options),
                             [&](const conversion::BatchReport &report) {
                                 const Told told = tell(report, options, messages, pipeIgnored);
                                 allConverted = allConverted && told == Told::Converted;
                                 return told != Told::StandardOutputFailed;
                             });
        return allConverted ? ExitSuccess : ExitFailure;
    } catch (const std::exception &) {
        printLine(options.words, runtime::currentFailure().message);
    }
    return ExitFailure;
}

} // namespace

int main(int argc, char **argv)
{
    // Before anything changes what SIGPIPE does.
    const bool pipeIgnored = varomel::runtime::ignoredAtStartup(SIGPIPE);
    // Out of memory before a FILE's turn (its list, its checks), the program ends saying so; a
    // FILE's run that runs out of memory fails in its turn, named.
    try {
        return convert(argc, argv, pipeIgnored);
    } catch (const std::bad_alloc &) {
        static constexpr char OutOfMemory[] = "varomel-convert: out of memory\n";
        std::fwrite(OutOfMemory, 1, sizeof OutOfMemory - 1, stderr);
    }
    return ExitFailure;
}

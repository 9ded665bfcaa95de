// varomel-convert: the conversion run without a window. The paths come from the command line,
// exactly as the system hands them over; the messages go to standard output, failures and notes
// to standard error. With "-" as FILE, or with an output named, it is a filter that leaves the
// current directory alone; so is each FILE of a batch (-t, --suffix), converted in turn.
#include "apps/common/CommandLine.h"
#include "apps/varomel-convert/NameList.h"
#include "conversion/Batch.h"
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
#include <getopt.h>
#include <optional>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 1;
constexpr char Program[] = "varomel-convert";

constexpr char Usage[]
    = "Usage: varomel-convert [OPTION]... FILE...\n"
      "  or:  varomel-convert [OPTION]... --files0-from=F\n"
      "Convert FILE, a text file of the digits 0, 1 and 2, into three-bit codes, one per\n"
      "line: by default into the file Varomel.txt in the current directory, by way of the\n"
      "work file Convert.txt there. Varomel.txt is itself a .txt file: convert a folder's\n"
      "files with -t or --suffix, which write nothing that *.txt matches there.\n"
      "\n"
      "With FILE -, read standard input. With - or an OUTPUT, nothing is written to the\n"
      "current directory but OUTPUT, and the codes are the same. Several FILEs are each\n"
      "converted on their own, in turn, into an output that -t or --suffix names.\n"
      "\n"
      "  -o, --output=OUTPUT  write the codes to OUTPUT instead of Varomel.txt;\n"
      "                         with OUTPUT -, to standard output; a device or a FIFO\n"
      "                         (/dev/null, /dev/stdout) is written directly\n"
      "  -t, --target-directory=DIR  write each FILE's codes to DIR/NAME, NAME being\n"
      "                         FILE's last name part\n"
      "  -S, --suffix=SUFFIX  write each FILE's codes to FILE with SUFFIX appended (with -t,\n"
      "                         to DIR/NAME with SUFFIX appended)\n"
      "      --files0-from=F  convert the FILEs named in F, each ended by a NUL byte;\n"
      "                         with F -, read the names from standard input\n"
      "      --strict         fail, writing nothing, where some of FILE would be left\n"
      "                         unread: an empty item before its end, or more than\n"
      "                         250000 items\n"
      "  -q, --quiet          print no completion message and no notes on what of FILE\n"
      "                         was not read\n"
      "  -v, --verbose        name each FILE, its output and the number of codes on\n"
      "                         standard error, also with -q\n"
      "  -h, --help           display this help and exit\n"
      "  -V, --version        output version information and exit\n"
      "\n"
      "Exit status:\n"
      " 0  if the codes of every FILE were written,\n"
      " 1  if a conversion failed, or standard output could not be written,\n"
      " 2  for a usage error, found before anything is converted: no FILE, several\n"
      "    without -t or --suffix, two FILEs with one output, an empty name or an\n"
      "    unknown option.\n";

// A line of the program's own to words: standard error, unless that is the file of an input
// (see Options::words).
void printLine(std::FILE *words, const std::string &text)
{
    const std::string line = "varomel-convert: " + text + '\n';
    if (words)
        std::fwrite(line.data(), 1, line.size(), words);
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

struct Options
{
    std::optional<std::string> output;
    varomel::conversion::BatchTarget target;
    std::optional<std::string> files0From;
    bool quiet = false;
    bool verbose = false;
    bool strict = false;
    // Where failures, notes and lines of -v go, once the FILEs are known: standard error, but
    // for one that is the file of an input (OwnStreams.h).
    std::FILE *words = stderr;
};

varomel::conversion::LeftUnread leftUnreadOf(const Options &options)
{
    return options.strict ? varomel::conversion::LeftUnread::Fails
                          : varomel::conversion::LeftUnread::Noted;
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
    if (options.verbose)
        printLine(options.words, conversion::codesLine(item.input, item.output, outcome.codes));
    if (!options.quiet) {
        if (const std::string note
            = conversion::unreadNote(item.input, outcome.stop, outcome.stopLine);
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
    const conversion::LeftUnread leftUnread = leftUnreadOf(options);
    return conversion::convertAlone(item, files, [&](const conversion::RunServices &services) {
        return filter ? conversion::runFilter(item.input, item.output, services, leftUnread)
                      : conversion::runConversion(item.input, services, leftUnread);
    });
}

// The usage problems that the options show alone, before any FILE is looked at.
std::string optionsProblem(const Options &options, size_t fileCount)
{
    const auto &[folder, suffix] = options.target;
    if (options.output && (folder || suffix))
        return "-o cannot be combined with -t or --suffix";
    if (suffix && (suffix->empty() || suffix->find('/') != std::string::npos))
        return "the suffix must be the end of a name: not empty, and without '/'";
    if (fileCount > 1 && options.output)
        return "-o names one output, and several FILEs were given: use -t DIR or --suffix=SUFFIX";
    if (fileCount > 1 && !folder && !suffix)
        return "several FILEs need -t DIR or --suffix=SUFFIX to name their outputs";
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    // Before anything changes what SIGPIPE does.
    const bool pipeIgnored = varomel::runtime::ignoredAtStartup(SIGPIPE);
    enum LongOnly { Files0From = 256, Strict };
    static const option longOptions[] = {
        {"output", required_argument, nullptr, 'o'},
        {"target-directory", required_argument, nullptr, 't'},
        {"suffix", required_argument, nullptr, 'S'},
        {"files0-from", required_argument, nullptr, Files0From},
        {"strict", no_argument, nullptr, Strict},
        {"quiet", no_argument, nullptr, 'q'},
        {"verbose", no_argument, nullptr, 'v'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    Options options;
    opterr = 0;
    for (int option = 0;
         (option = getopt_long(argc, argv, ":o:t:S:qvhV", longOptions, nullptr)) != -1;) {
        switch (option) {
        case 'o':
            options.output = optarg;
            break;
        case 't':
            options.target.folder = optarg;
            break;
        case 'S':
            options.target.suffix = optarg;
            break;
        case Files0From:
            options.files0From = optarg;
            break;
        case Strict:
            options.strict = true;
            break;
        case 'q':
            options.quiet = true;
            break;
        case 'v':
            options.verbose = true;
            break;
        case 'h':
            std::fputs(Usage, stdout);
            return finish(ExitSuccess, pipeIgnored);
        case 'V':
            varomel::apps::printVersion(Program);
            return finish(ExitSuccess, pipeIgnored);
        default:
            return usageError(
                varomel::apps::optionProblem(option, optopt, argv[optind - 1], longOptions));
        }
    }

    using namespace varomel;
    // Read before anything changes what a signal does: those the parent ignored stay ignored.
    // Taken on a thread of their own: one that comes ends the program at once, wherever it
    // waits (the list of names or an input that never comes), once what the run made is removed.
    const runtime::EndingSignals ending
        = runtime::takeOnThread(runtime::EndingSignals::atStartup());
    runtime::NumberedTextFiles files({}, runtime::ReadPieceSize, ending);
    std::vector<conversion::BatchItem> items;
    if (options.files0From) {
        if (optind < argc) {
            return usageError(apps::extraOperand(argv[optind])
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
    for (int k = optind; k < argc; ++k) {
        if (!*argv[k])
            return usageError(apps::emptyFileName());
        items.push_back({argv[k], {}, {}});
    }
    // A stream that is the file of an input takes nothing, not even a usage error.
    const conversion::TakenStreams taken = conversion::streamsOfInputs(files.names(), items);
    options.words = wordsStream(taken);
    if (options.output && options.output->empty())
        return usageError(apps::emptyFileName(), options.words);
    if (const std::string problem = optionsProblem(options, items.size()); !problem.empty())
        return usageError(problem, options.words);
    // Input piped or redirected with no FILE was most likely meant to be read: say how.
    if (items.empty()) {
        return usageError(options.files0From || ::isatty(STDIN_FILENO) != 0
                              ? "missing FILE"
                              : "missing FILE (use '-' to read standard input)");
    }

    runtime::makeLimitsWriteErrors();
    try {
        const bool batch = options.target.folder || options.target.suffix;
        if (batch) {
            if (const std::string problem = conversion::planBatch(
                    files, options.target, items, options.files0From.value_or(std::string()));
                !problem.empty())
                return usageError(problem, options.words);
        }
        // Each FILE that is a stream's fails in its turn, before it is read.
        conversion::refuseStreamInputs(files.names(), items);
        // Quiet, or where standard output is the file of an input, the completion message goes
        // nowhere.
        runtime::ConsoleMessageBox messages(options.quiet || taken.output ? nullptr : stdout);
        if (!batch) {
            // An entry of a list that cannot be converted fails in its turn, as in a batch.
            const conversion::BatchItem &named = items.front();
            const conversion::BatchItem item {
                named.input, options.output.value_or(std::string(conversion::ResultFileName)),
                named.failure};
            const bool filter = options.output || named.input == conversion::StreamName;
            const Told told
                = tell(convertFile(item, filter, options, files), options, messages, pipeIgnored);
            return told == Told::Converted ? ExitSuccess : ExitFailure;
        }
        // A FILE that fails leaves the others to be converted; a standard output that cannot be
        // written stops the batch.
        bool allConverted = true;
        conversion::runBatch(items, files, leftUnreadOf(options),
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

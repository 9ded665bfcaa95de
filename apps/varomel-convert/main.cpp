// varomel-convert: the conversion run without a window. The path comes from the command line,
// exactly as the system hands it over; the messages go to standard output, failures and notes
// to standard error. With "-" as FILE, or with an output named, it is a filter that leaves the
// current directory alone.
#include "apps/common/CommandLine.h"
#include "conversion/ConversionRun.h"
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
#include <new>
#include <pthread.h>

namespace {

constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 1;
constexpr char Program[] = "varomel-convert";

constexpr char Usage[]
    = "Usage: varomel-convert [OPTION]... FILE\n"
      "Convert FILE, a text file of the digits 0, 1 and 2, into three-bit codes, one per\n"
      "line: by default into the file Varomel.txt in the current directory, by way of the\n"
      "work file Convert.txt there.\n"
      "\n"
      "With FILE -, read standard input. With - or an OUTPUT, nothing is written to the\n"
      "current directory but OUTPUT, and the codes are the same.\n"
      "\n"
      "  -o, --output=OUTPUT  write the codes to OUTPUT instead of Varomel.txt;\n"
      "                         with OUTPUT -, to standard output; a device or a FIFO\n"
      "                         (/dev/null, /dev/stdout) is written directly\n"
      "  -q, --quiet          print no completion message and no notes on what of FILE\n"
      "                         was not read\n"
      "  -h, --help           display this help and exit\n"
      "  -V, --version        output version information and exit\n"
      "\n"
      "Exit status:\n"
      " 0  if the codes were written,\n"
      " 1  if the conversion failed, or standard output could not be written,\n"
      " 2  for a usage error: no FILE, more than one, an empty name or an unknown option.\n";

void printLine(const std::string &text)
{
    const std::string line = "varomel-convert: " + text + '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

int usageError(const std::string &what)
{
    return varomel::apps::usageError(Program, what);
}

// Everything for standard output is written by now; a write that failed is a failure of the
// program, as it is for any tool whose output may go to a full disk or a closed pipe.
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

int finish(int status, bool pipeIgnored)
{
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return status;
    const int error = errno;
    endOnClosedPipe(error, pipeIgnored);
    printLine(error != 0 ? "write error: " + varomel::runtime::systemReason(error)
                         : std::string("write error"));
    return ExitFailure;
}

// What the run left unread, for a user who wonders why the result is shorter than the file;
// the note names the input, as a failure does, since many runs may print to one place.
void printNote(const varomel::conversion::RunOutcome &outcome, const std::string &input)
{
    using varomel::conversion::ReadingStop;
    const std::string shown = varomel::conversion::shownInput(input);
    if (outcome.stop == ReadingStop::EmptyItem) {
        printLine("note: " + shown + ": the coding stopped at the empty item on line "
                  + std::to_string(outcome.stopLine) + "; the rest of the file was not read");
    } else if (outcome.stop == ReadingStop::ItemLimit) {
        printLine("note: " + shown + ": only the first "
                  + std::to_string(varomel::conversion::MaxIndex) + " items were read, up to line "
                  + std::to_string(outcome.stopLine) + "; the rest of the file was not read");
    }
}

struct Options
{
    const char *input = nullptr;
    const char *output = nullptr;
    bool quiet = false;
};

} // namespace

int main(int argc, char **argv)
{
    // Before anything changes what SIGPIPE does.
    const bool pipeIgnored = varomel::runtime::ignoredAtStartup(SIGPIPE);
    static const option longOptions[] = {
        {"output", required_argument, nullptr, 'o'},
        {"quiet", no_argument, nullptr, 'q'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    Options options;
    opterr = 0;
    for (int option = 0;
         (option = getopt_long(argc, argv, ":o:qhV", longOptions, nullptr)) != -1;) {
        switch (option) {
        case 'o':
            options.output = optarg;
            break;
        case 'q':
            options.quiet = true;
            break;
        case 'h':
            std::fputs(Usage, stdout);
            return finish(ExitSuccess, pipeIgnored);
        case 'V':
            varomel::apps::printVersion(Program);
            return finish(ExitSuccess, pipeIgnored);
        default:
            return usageError(varomel::apps::optionProblem(option, optopt, argv[optind - 1]));
        }
    }
    if (optind == argc)
        return usageError("missing FILE");
    if (argc - optind > 1)
        return usageError(varomel::apps::extraOperand(argv[optind + 1]));
    options.input = argv[optind];
    if (!*options.input || (options.output && !*options.output))
        return usageError(varomel::apps::emptyFileName());

    using namespace varomel;
    // Read before anything changes what a signal does: those the parent ignored stay ignored.
    const runtime::EndingSignals ending = runtime::EndingSignals::atStartup();
    runtime::makeLimitsWriteErrors();
    const std::string input(options.input);
    const bool filter = options.output || input == conversion::StreamName;
    try {
        runtime::NumberedTextFiles files({}, runtime::ReadPieceSize, ending);
        // Quiet, the completion message goes nowhere.
        runtime::ConsoleMessageBox messages(options.quiet ? nullptr : stdout);
        const conversion::RunServices services {files, messages};
        const conversion::RunOutcome outcome = filter
            ? conversion::runFilter(input,
                                    options.output ? std::string(options.output)
                                                   : std::string(conversion::ResultFileName),
                                    services)
            : conversion::runConversion(input, services);
        // The note follows the completion message, also where both streams go to one place.
        const int status = finish(ExitSuccess, pipeIgnored);
        if (!options.quiet)
            printNote(outcome, input);
        return status;
    } catch (const runtime::RuntimeError &error) {
        endOnClosedPipe(error.systemError(), pipeIgnored);
        printLine(error.message());
    } catch (const std::bad_alloc &) {
        printLine("out of memory");
    } catch (const std::exception &error) {
        printLine(std::string("unexpected failure: ") + error.what());
    }
    return ExitFailure;
}

// varomel-convert: the conversion run without a window. The path comes from the command line,
// exactly as the system hands it over; the messages go to standard output, failures and notes
// to standard error.
#include "ConsoleMessageBox.h"
#include "ConversionRun.h"
#include "EndingSignals.h"
#include "NumberedTextFiles.h"
#include "RuntimeError.h"
#include "varomel/Version.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

constexpr char Usage[] = "Usage: varomel-convert FILE\n"
                         "Converts FILE, a text file of the digits 0, 1 and 2, into three-bit "
                         "codes,\none per line, in the file Varomel.txt in the current "
                         "directory.\n\n"
                         "  -q, --quiet    leave out the notes on what of FILE was not read\n"
                         "  -h, --help     show this help and exit\n"
                         "  -V, --version  show the version and exit\n"
                         "  --             end of the options: a FILE after it may begin with "
                         "'-'\n\n"
                         "Exit status: 0 when converted, 1 when the conversion failed, "
                         "2 for a usage error\nor an empty FILE.\n";

int usageError(const char *what, const char *detail)
{
    std::fprintf(stderr, "varomel-convert: %s%s\nTry 'varomel-convert --help'.\n", what, detail);
    return ExitUsage;
}

void printLine(const QString &text)
{
    const QByteArray line = "varomel-convert: " + text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
}

// Everything for standard output is written by now; a write that failed is a failure of the
// program, as it is for any tool whose output may go to a full disk or a closed pipe.
int finish(int status)
{
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return status;
    const int error = errno;
    printLine(error != 0
                  ? QStringLiteral("write error: %1").arg(varomel::runtime::systemReason(error))
                  : QStringLiteral("write error"));
    return ExitFailure;
}

// What the run left unread, for a user who wonders why the result is shorter than the file.
void printNote(const varomel::conversion::RunOutcome &outcome)
{
    using varomel::conversion::ReadingStop;
    if (outcome.stop == ReadingStop::EmptyItem) {
        printLine(QStringLiteral("note: the coding stopped at the empty item on line %1; the rest "
                                 "of the file was not read")
                      .arg(outcome.stopLine));
    } else if (outcome.stop == ReadingStop::ItemLimit) {
        printLine(QStringLiteral("note: only the first %1 items were read, up to line %2; the "
                                 "rest of the file was not read")
                      .arg(varomel::conversion::MaxIndex)
                      .arg(outcome.stopLine));
    }
}

} // namespace

int main(int argc, char **argv)
{
    const char *operand = nullptr;
    bool optionsEnded = false;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (!optionsEnded && argument[0] == '-' && argument[1] != '\0') {
            if (std::strcmp(argument, "--") == 0) {
                optionsEnded = true;
            } else if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) {
                std::fputs(Usage, stdout);
                return finish(ExitSuccess);
            } else if (std::strcmp(argument, "-V") == 0
                       || std::strcmp(argument, "--version") == 0) {
                std::printf("varomel-convert %s\n", varomel::VersionString);
                return finish(ExitSuccess);
            } else if (std::strcmp(argument, "-q") == 0 || std::strcmp(argument, "--quiet") == 0) {
                quiet = true;
            } else {
                return usageError("unknown option ", argument);
            }
        } else if (operand) {
            return usageError("too many operands: ", argument);
        } else {
            operand = argument;
        }
    }
    if (!operand)
        return usageError("missing FILE", "");

    using namespace varomel;
    runtime::makeLimitsWriteErrors();
    try {
        runtime::NumberedTextFiles files;
        runtime::ConsoleMessageBox messages(stdout);
        const conversion::RunOutcome outcome
            = conversion::runConversion(QByteArray(operand), {files, messages});
        if (outcome.result == conversion::RunResult::NoFileChosen)
            return finish(ExitUsage);
        // The note follows the completion message, also where both streams go to one place.
        const int status = finish(ExitSuccess);
        if (!quiet)
            printNote(outcome);
        return status;
    } catch (const runtime::RuntimeError &error) {
        printLine(error.message());
    } catch (const std::exception &error) {
        printLine(QStringLiteral("unexpected failure: %1").arg(QString::fromUtf8(error.what())));
    }
    return ExitFailure;
}

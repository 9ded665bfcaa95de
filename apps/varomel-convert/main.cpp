// varomel-convert: the conversion run without a window. The path comes from the command line,
// the messages go to standard output and a failure to standard error.
#include "conversion/ConversionRun.h"
#include "runtime/ConsoleMessageBox.h"
#include "runtime/NumberedTextFiles.h"
#include "runtime/RuntimeError.h"
#include "varomel/Version.h"

#include <QFile>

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
                         "  -h, --help     show this help and exit\n"
                         "  -V, --version  show the version and exit\n\n"
                         "Exit status: 0 when converted, 1 when the conversion failed, "
                         "2 for a usage error\nor an empty FILE.\n";

int usageError(const char *what, const char *detail)
{
    std::fprintf(stderr, "varomel-convert: %s%s\nTry 'varomel-convert --help'.\n", what, detail);
    return ExitUsage;
}

void printFailure(const QString &message)
{
    const QByteArray line = "varomel-convert: " + message.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
}

} // namespace

int main(int argc, char **argv)
{
    const char *operand = nullptr;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (!optionsEnded && argument[0] == '-' && argument[1] != '\0') {
            if (std::strcmp(argument, "--") == 0) {
                optionsEnded = true;
            } else if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) {
                std::fputs(Usage, stdout);
                return ExitSuccess;
            } else if (std::strcmp(argument, "-V") == 0
                       || std::strcmp(argument, "--version") == 0) {
                std::printf("varomel-convert %s\n", varomel::VersionString);
                return ExitSuccess;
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
    try {
        runtime::FixedFileName dialog(QFile::decodeName(operand));
        runtime::NumberedTextFiles files;
        runtime::ConsoleMessageBox messages(stdout);
        runtime::EndRequest programEnd;
        const auto outcome = conversion::runConversion({dialog, files, messages, programEnd});
        return outcome == conversion::RunOutcome::Converted && programEnd.requested() ? ExitSuccess
                                                                                      : ExitUsage;
    } catch (const runtime::RuntimeError &error) {
        printFailure(error.message());
    } catch (const std::exception &error) {
        printFailure(QStringLiteral("unexpected failure: %1").arg(QString::fromUtf8(error.what())));
    }
    return ExitFailure;
}

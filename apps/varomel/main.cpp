// varomel: the window program. With a FILE on its command line (as a file manager's Open With
// hands it over), the window starts with that file chosen.
#include "ApplicationEnd.h"
#include "CommonDialog.h"
#include "EndingSignalWatch.h"
#include "EndingSignals.h"
#include "MainForm.h"
#include "NumberedTextFiles.h"
#include "WidgetMessageBox.h"
#include "varomel/Version.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr char Usage[] = "Usage: varomel [FILE]\n"
                         "Opens the Varomel window, which converts a text file of the digits 0, "
                         "1 and 2\ninto three-bit codes in the file Varomel.txt.\n\n"
                         "With FILE, the window starts with FILE chosen, as if it had been "
                         "picked with\nFile > Open File for converting: its folder becomes the "
                         "current directory, where\nCONVERT writes Varomel.txt.\n\n"
                         "  -h, --help     show this help and exit\n"
                         "  -V, --version  show the version and exit\n"
                         "  --             end of the options: a FILE after it may begin with "
                         "'-'\n\n"
                         "The options of the Qt toolkit, such as -platform or -style, are taken "
                         "too.\n";

// Without a display the toolkit would abort with a message about plugins; say it plainly.
bool displayMissing()
{
    const auto unset = [](const char *name) {
        const char *value = std::getenv(name);
        return !value || !*value;
    };
    return unset("QT_QPA_PLATFORM") && unset("DISPLAY") && unset("WAYLAND_DISPLAY");
}

bool is(const char *argument, const char *shortName, const char *longName)
{
    return std::strcmp(argument, shortName) == 0 || std::strcmp(argument, longName) == 0;
}

// --help and --version, answered before the toolkit starts, so that they need no display.
int answerInformation(int argc, char **argv)
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (is(argv[i], "-h", "--help")) {
            std::fputs(Usage, stdout);
        } else if (is(argv[i], "-V", "--version")) {
            std::printf("varomel %s\n", varomel::VersionString);
        } else {
            continue;
        }
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    return -1;
}

// The toolkit aborts when the display it was given cannot be reached; say so plainly instead,
// as for a missing display, after the toolkit's own lines on what it tried.
void reportUnreachableDisplay(QtMsgType type, const QMessageLogContext &context,
                              const QString &message)
{
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
    if (type != QtFatalMsg) {
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
        return;
    }
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    const char *x11 = std::getenv("DISPLAY");
    std::fprintf(stderr, "varomel: cannot open the window: the display %s%s cannot be reached\n",
                 wayland && *wayland ? "WAYLAND_DISPLAY=" : "DISPLAY=",
                 wayland && *wayland ? wayland : (x11 ? x11 : ""));
    std::fflush(stderr);
    ::_exit(1);
}

int usageError(const char *what, const char *detail)
{
    std::fprintf(stderr, "varomel: %s%s\nTry 'varomel --help'.\n", what, detail);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (const int status = answerInformation(argc, argv); status >= 0)
        return status;
    if (displayMissing()) {
        std::fputs("varomel: cannot open the window: there is no display "
                   "(neither DISPLAY nor WAYLAND_DISPLAY is set)\n",
                   stderr);
        return 1;
    }
    QApplication::setApplicationName(QStringLiteral("varomel"));
    QApplication::setApplicationDisplayName(QString::fromLatin1(varomel::ProgramName));
    QApplication::setApplicationVersion(QString::fromLatin1(varomel::VersionString));
    QApplication::setDesktopFileName(QStringLiteral(VAROMEL_APP_ID));
    using namespace varomel;
    runtime::makeLimitsWriteErrors();
    // Held from before the toolkit starts its threads, so that only the window's thread takes
    // them, and a conversion can hold them off.
    runtime::holdEndingSignals();
    qInstallMessageHandler(reportUnreachableDisplay);
    // The toolkit takes its own options out of argv.
    QApplication application(argc, argv);
    qInstallMessageHandler(nullptr);
    const runtime::EndingSignalWatch endingSignals;

    const char *file = nullptr;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        if (!optionsEnded && std::strcmp(argv[i], "--") == 0)
            optionsEnded = true;
        else if (!optionsEnded && argv[i][0] == '-' && argv[i][1] != '\0')
            return usageError("unknown option ", argv[i]);
        else if (file)
            return usageError("too many operands: ", argv[i]);
        else
            file = argv[i];
    }

    runtime::NumberedTextFiles files;
    runtime::WidgetMessageBox messages;
    runtime::ApplicationEnd programEnd;
    runtime::QtFilePicker picker;
    window::MainForm form({files, messages, programEnd, picker});
    if (file)
        form.CommonDialog1().choose(QByteArray(file));
    form.show();
    return QApplication::exec();
}

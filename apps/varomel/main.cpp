// varomel: the window program. With a FILE on its command line (as a file manager's Open With
// hands it over), the window starts with that file chosen.
#include "apps/common/CommandLine.h"
#include "runtime/EndingSignals.h"
#include "runtime/Paths.h"
#include "runtime/files/NumberedTextFiles.h"
#include "runtime/widgets/ApplicationEnd.h"
#include "runtime/widgets/CommonDialog.h"
#include "runtime/widgets/WidgetMessageBox.h"
#include "varomel/Version.h"
#include "window/MainForm.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr char Usage[]
    = "Usage: varomel [OPTION]... [FILE]\n"
      "Open the Varomel window, which converts a text file of the digits 0, 1 and 2 into\n"
      "three-bit codes in the file Varomel.txt.\n"
      "\n"
      "With FILE, the window starts with FILE chosen, as if it had been picked with\n"
      "File > Open File for converting: its folder becomes the current directory, where\n"
      "CONVERT writes Varomel.txt.\n"
      "\n"
      "  -h, --help     display this help and exit\n"
      "  -V, --version  output version information and exit\n"
      "\n"
      "The options of the Qt toolkit, such as -platform or -style, are taken too.\n"
      "\n"
      "Exit status:\n"
      " 0  when the window was closed or the conversion done,\n"
      " 1  if the window cannot be opened,\n"
      " 2  for a usage error: more than one FILE, an empty FILE or an unknown option.\n";

// Without a display the toolkit would abort with a message about plugins; say it plainly. A
// platform named on the command line (-platform offscreen) or in QT_QPA_PLATFORM needs none.
bool displayMissing(const std::vector<char *> &toolkitWords)
{
    const auto unset = [](const char *name) {
        const char *value = std::getenv(name);
        return !value || !*value;
    };
    const bool platformNamed
        = std::any_of(toolkitWords.begin(), toolkitWords.end(), [](const char *word) {
              return word
                  && (std::strcmp(word, "-platform") == 0 || std::strcmp(word, "--platform") == 0);
          });
    return !platformNamed && unset("QT_QPA_PLATFORM") && unset("DISPLAY")
        && unset("WAYLAND_DISPLAY");
}

// "--help" or one of its abbreviations, down to "--h".
bool abbreviates(const char *argument, const char *longName)
{
    const size_t length = std::strlen(argument);
    return length >= 3 && std::strncmp(argument, longName, length) == 0;
}

// --help and --version, answered before the toolkit starts, so that they need no display.
// The toolkit's own options are words after a single dash (-platform, -style), so only -h, -V
// and the long forms are looked at here; the whole parse follows, on what is not the toolkit's.
int answerInformation(int argc, char **argv)
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const char *argument = argv[i];
        if (std::strcmp(argument, "-h") == 0 || abbreviates(argument, "--help")) {
            std::fputs(Usage, stdout);
        } else if (std::strcmp(argument, "-V") == 0 || abbreviates(argument, "--version")) {
            varomel::apps::printVersion("varomel");
        } else {
            continue;
        }
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    return -1;
}

// The toolkit's options (Qt 6.4's on Linux): those that take a value as the next word, those
// of them that take it after "=" too, and those that take none; with one dash or two.
constexpr std::string_view ToolkitValueOptions[]
    = {"platform",        "platformpluginpath", "platformtheme", "plugin",
       "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
       "display",         "geometry",           "style",         "stylesheet"};
constexpr std::string_view ToolkitEqualsOptions[] = {"style", "stylesheet", "qmljsdebugger"};
constexpr std::string_view ToolkitFlags[] = {"reverse", "widgetcount"};

template<size_t N> bool isAmong(std::string_view name, const std::string_view (&names)[N])
{
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// The command line in two: the toolkit's options, for the toolkit, and the rest, the program's,
// each after the program's name and ending in a null pointer. Read before the toolkit starts,
// so that a word of neither is a usage error with a display or without.
struct SplitCommandLine
{
    std::vector<char *> toolkit;
    std::vector<char *> own;
};

SplitCommandLine splitCommandLine(int argc, char **argv)
{
    SplitCommandLine split {{argv[0]}, {argv[0]}};
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--") {
            split.own.insert(split.own.end(), argv + i, argv + argc);
            break;
        }
        std::string_view name = word;
        if (name.starts_with("--"))
            name.remove_prefix(2);
        else if (name.starts_with('-'))
            name.remove_prefix(1);
        else
            name = {};
        const size_t equals = name.find('=');
        const bool takesNextWord = isAmong(name, ToolkitValueOptions);
        const bool toolkits = takesNextWord || isAmong(name, ToolkitFlags)
            || (equals != std::string_view::npos
                && isAmong(name.substr(0, equals), ToolkitEqualsOptions));
        (toolkits ? split.toolkit : split.own).push_back(argv[i]);
        if (takesNextWord && i + 1 < argc)
            split.toolkit.push_back(argv[++i]);
    }
    split.toolkit.push_back(nullptr);
    split.own.push_back(nullptr);
    return split;
}

int usageError(const std::string &what)
{
    return varomel::apps::usageError("varomel", what);
}

// The FILE operand, or an error: what is left once the toolkit has taken its options.
struct Operand
{
    const char *file = nullptr;
    int usageStatus = 0;
};

Operand parseOperand(int argc, char **argv)
{
    static const option longOptions[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    for (int option = 0; (option = getopt_long(argc, argv, "hV", longOptions, nullptr)) != -1;) {
        if (option == '?')
            return {nullptr,
                    usageError(varomel::apps::optionProblem(option, optopt, argv[optind - 1]))};
    }
    if (argc - optind > 1) {
        return {nullptr, usageError(varomel::apps::extraOperand(argv[optind + 1]))};
    }
    if (optind < argc && !*argv[optind])
        return {nullptr, usageError(varomel::apps::emptyFileName())};
    return {optind < argc ? argv[optind] : nullptr, 0};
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

} // namespace

int main(int argc, char **argv)
{
    if (const int status = answerInformation(argc, argv); status >= 0)
        return status;
    SplitCommandLine words = splitCommandLine(argc, argv);
    int ownCount = static_cast<int>(words.own.size()) - 1;
    const Operand operand = parseOperand(ownCount, words.own.data());
    if (operand.usageStatus != 0)
        return operand.usageStatus;
    if (displayMissing(words.toolkit)) {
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
    // Read before anything changes what a signal does: those the parent ignored stay ignored.
    // Taken on a thread of their own from before the toolkit starts its threads: one that comes
    // ends the program at once, during a conversion too, once what the run made is removed.
    const runtime::EndingSignals ending
        = runtime::takeOnThread(runtime::EndingSignals::atStartup());
    runtime::makeLimitsWriteErrors();
    qInstallMessageHandler(reportUnreachableDisplay);
    // The toolkit gets its own options only, and keeps its count for as long as it runs.
    int toolkitCount = static_cast<int>(words.toolkit.size()) - 1;
    QApplication application(toolkitCount, words.toolkit.data());
    qInstallMessageHandler(nullptr);

    // A conversion that waits for its folder lets the window's events through meanwhile.
    window::ConversionWait conversionWait;
    runtime::NumberedTextFiles files({}, runtime::ReadPieceSize, ending);
    runtime::widgets::WidgetMessageBox messages;
    runtime::widgets::ApplicationEnd programEnd;
    runtime::widgets::QtFilePicker picker;
    window::MainForm form({files, messages, programEnd, picker, ending, &conversionWait});
    // The boxes and the dialog belong to the window, active or not.
    messages.setWindow(&form);
    picker.setWindow(&form);
    if (operand.file)
        form.CommonDialog1().choose(QByteArray(operand.file));
    form.show();
    return QApplication::exec();
}

// The window program as a process, where it cannot or need not open its window: what it prints
// where, and its exit status.
#include "runtime/EndingSignals.h"
#include "tests/support/CaseNames.h"
#include "tests/support/ChildProcess.h"
#include "tests/window/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <sys/wait.h>
#include <thread>

namespace varomel {
namespace {

struct ProgramCase
{
    const char *name;
    QStringList arguments;
    // DISPLAY, or nullptr for none at all; "offscreen" for no screen; "wayland-..." for a
    // WAYLAND_DISPLAY alone
    const char *display;
    int status;
    QByteArray out; // standard output, exactly
    QByteArray errEnd; // standard error ends with this
    // The toolkit's own lines on what it tried come first.
    bool toolkitFirst = false;
};

using testing::PrintTo;

class WindowProgram : public ::testing::TestWithParam<ProgramCase>
{
};

TEST_P(WindowProgram, SaysWhyPlainlyAndExitsWithItsStatus)
{
    const ProgramCase &c = GetParam();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    if (c.display && std::strcmp(c.display, "offscreen") == 0)
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    else if (c.display && std::strncmp(c.display, "wayland-", 8) == 0)
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLatin1(c.display));
    else if (c.display)
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VAROMEL_PATH), c.arguments);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "it must not abort";
    EXPECT_EQ(process.exitCode(), c.status);
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    EXPECT_EQ(out, c.out);
    EXPECT_TRUE(err.endsWith(c.errEnd)) << err.toStdString();
    EXPECT_EQ(err.isEmpty(), c.errEnd.isEmpty()) << err.toStdString();
    if (c.toolkitFirst)
        EXPECT_FALSE(err.startsWith("varomel:")) << err.toStdString();
    else
        EXPECT_EQ(err, c.errEnd);
}

const QByteArray TryHelp = "Try 'varomel --help' for more information.\n";

const QByteArray Version = "varomel (Varomel) " VAROMEL_VERSION "\n"
                           "Copyright (C) 2026 the Varomel developers.\n"
                           "License MIT: <https://opensource.org/licenses/MIT>.\n"
                           "This is free software: you are free to change and redistribute it.\n"
                           "There is NO WARRANTY, to the extent permitted by law.\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowProgram,
    ::testing::Values(
        ProgramCase {"no_display",
                     {},
                     nullptr,
                     1,
                     {},
                     "varomel: cannot open the window: there is no display (neither DISPLAY nor "
                     "WAYLAND_DISPLAY is set)\n"},
        // Nothing listens on display 987 here.
        ProgramCase {"unreachable_display",
                     {},
                     ":987",
                     1,
                     {},
                     "varomel: cannot open the window: the display DISPLAY=:987 cannot be "
                     "reached\n",
                     true},
        // A Wayland display alone is a display, which the toolkit tries.
        ProgramCase {"only_a_wayland_display",
                     {},
                     "wayland-987",
                     1,
                     {},
                     "varomel: cannot open the window: the display WAYLAND_DISPLAY=wayland-987 "
                     "cannot be reached\n",
                     true},
        ProgramCase {"version_without_display", {"--version"}, nullptr, 0, Version, {}},
        ProgramCase {"version_abbreviated", {"--vers"}, nullptr, 0, Version, {}},
        ProgramCase {"version_shortest", {"--v"}, nullptr, 0, Version, {}},
        // The words are the program's or the toolkit's before the toolkit starts: a usage error
        // is one with a display or without.
        ProgramCase {"unknown_option_without_display",
                     {"--bogus"},
                     nullptr,
                     2,
                     {},
                     "varomel: unrecognized option '--bogus'\n" + TryHelp},
        ProgramCase {
            "empty_file_name", {""}, "offscreen", 2, {}, "varomel: empty file name\n" + TryHelp},
        ProgramCase {"empty_file_name_without_display",
                     {""},
                     nullptr,
                     2,
                     {},
                     "varomel: empty file name\n" + TryHelp},
        // After "--" every word is a FILE, --help too.
        ProgramCase {"help_after_the_end_of_options",
                     {"--", "--help", "x"},
                     nullptr,
                     2,
                     {},
                     "varomel: extra operand 'x'\n" + TryHelp},
        // The toolkit's options with a value, after "=" or as the next word, and without one.
        ProgramCase {"toolkit_options_are_the_toolkits",
                     {"-style=fusion", "--stylesheet", "none.qss", "-reverse", "-platform",
                      "offscreen", "a.txt", "b.txt"},
                     nullptr,
                     2,
                     {},
                     "varomel: extra operand 'b.txt'\n" + TryHelp},
        // Once the toolkit has taken its own options, the rest are parsed as the converter's.
        ProgramCase {"unknown_option",
                     {"-style", "fusion", "--frobnicate"},
                     "offscreen",
                     2,
                     {},
                     "varomel: unrecognized option '--frobnicate'\n" + TryHelp},
        ProgramCase {"two_operands",
                     {"a.txt", "b\x1B.txt"},
                     "offscreen",
                     2,
                     {},
                     "varomel: extra operand 'b\\x1B.txt'\n" + TryHelp}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST(WindowProgram, HelpNeedsNoDisplay)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    for (const char *help : {"--help", "--h", "-h"}) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(VAROMEL_PATH), {QString::fromLatin1(help)});
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0) << help;
        EXPECT_TRUE(
            process.readAllStandardOutput().startsWith("Usage: varomel [OPTION]... [FILE]\n"))
            << help;
        EXPECT_EQ(process.readAllStandardError(), QByteArray()) << help;
    }
}

} // namespace
} // namespace varomel

namespace varomel {
namespace {

// The window program started on the offscreen platform, until it has its threads.
std::unique_ptr<testing::Child> startWindow(std::vector<int> ignored = {})
{
    auto child = std::make_unique<testing::Child>(testing::ChildOptions {
        .cwd = "/",
        .command = {VAROMEL_PATH},
        .ignoredSignals = std::move(ignored),
        .environment = {"QT_QPA_PLATFORM=offscreen", "QT_QPA_OFFSCREEN_NO_GLX=1"},
        .keepOutput = false});
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    return child;
}

// The signals held off in each thread of a process, as /proc shows them.
std::vector<unsigned long long> blockedInEachThread(pid_t pid)
{
    std::vector<unsigned long long> masks;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("SigBlk:"))
                masks.push_back(line.mid(7).trimmed().toULongLong(nullptr, 16));
        }
    }
    return masks;
}

// Every thread of the running window holds the signals off, so that only the window's own
// takes them, between runs, and ends the program by them.
TEST(RunningWindow, EveryThreadHoldsTheEndingSignalsAndTheProgramEndsByThem)
{
    const auto window = startWindow();
    const std::vector<unsigned long long> masks = blockedInEachThread(window->pid());
    ASSERT_GE(masks.size(), 2U);
    // The thread that takes them waits for them, unblocked while it waits; no other reaches them.
    size_t reached = 0;
    for (const unsigned long long mask : masks) {
        bool all = true;
        for (const int signal : runtime::endingSignalNumbers())
            all = all && (mask & (1ULL << (signal - 1))) != 0;
        reached += all ? 0 : 1;
    }
    EXPECT_LE(reached, 1U) << "of " << masks.size() << " threads";
    window->signal(SIGUSR1);
    EXPECT_EQ(window->wait(std::chrono::seconds(10)).signal(), SIGUSR1);
}

// A signal that the parent ignored (nohup) stays ignored: the window stays open.
TEST(RunningWindow, ASignalThatTheParentIgnoredLeavesTheWindowOpen)
{
    const auto window = startWindow({SIGHUP, SIGINT});
    window->signal(SIGHUP);
    window->signal(SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(window->ended()) << "the window went on running";
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(std::chrono::seconds(10)).signal(), SIGTERM);
}

} // namespace
} // namespace varomel

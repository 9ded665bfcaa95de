// Conversions started at once in one directory, as two windows or a script running the
// converter in parallel would start them: a run has the directory's work file and result to
// itself, and one that cannot get them in time fails and touches nothing.
#include "runtime/files/NumberedTextFiles.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ReadmeRules.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace varomel {
namespace {

using testing::TempDir;

QByteArray randomDigits(QRandomGenerator &random, int count)
{
    QByteArray digits(count, '0');
    for (char &digit : digits)
        digit = static_cast<char>('0' + random.bounded(3));
    return digits;
}

QByteArray codesOf(const QByteArray &input)
{
    const auto codes = testing::readmeCodes(input);
    return codes ? (codes->join(u'\n') + u'\n').toUtf8() : QByteArray();
}

std::unique_ptr<testing::Child> startConvert(const QString &cwd, const QString &input)
{
    return std::make_unique<testing::Child>(
        testing::ChildOptions {.cwd = QFile::encodeName(cwd),
                               .command = {VAROMEL_CONVERT_PATH, QFile::encodeName(input)}});
}

TEST(ConcurrentRuns, EveryResultIsTheWholeResultOfOneSuccessfulRun)
{
    QRandomGenerator random(20261218);
    TempDir inputs;
    // Inputs of different lengths, so that no result could pass for another; the last one has
    // a line too long to convert, so that its run fails while the others run.
    const QList<QByteArray> contents = {randomDigits(random, 30000), randomDigits(random, 90000),
                                        randomDigits(random, 150000), randomDigits(random, 250001)};
    QList<QByteArray> expected;
    for (int i = 0; i < contents.size(); ++i) {
        inputs.write(QStringLiteral("in%1.txt").arg(i), contents[i]);
        expected.append(codesOf(contents[i]));
    }
    ASSERT_TRUE(expected.last().isEmpty()) << "the last input must fail";

    for (int round = 0; round < 60; ++round) {
        const int runs = round % 2 == 0 ? 2 : 3;
        TempDir cwd;
        QList<int> chosen;
        std::vector<std::unique_ptr<testing::Child>> processes;
        for (int i = 0; i < runs; ++i) {
            // Two good inputs, and in every other round of three the failing one.
            chosen.append(i == 2 && round % 4 == 1 ? 3 : int(random.bounded(3)));
            processes.push_back(startConvert(
                cwd.path(), inputs.filePath(QStringLiteral("in%1.txt").arg(chosen[i]))));
        }
        QList<QByteArray> succeeded;
        for (int i = 0; i < runs; ++i) {
            const testing::ChildOutcome outcome = processes[i]->wait(std::chrono::seconds(30));
            ASSERT_TRUE(outcome.exited());
            const int status = outcome.exitCode();
            const QByteArray &err = outcome.err;
            if (chosen[i] == 3) {
                EXPECT_EQ(status, 1) << err.toStdString();
                EXPECT_TRUE(err.contains("an item of more than 250000 characters"))
                    << err.toStdString();
            } else {
                EXPECT_EQ(status, 0) << "round " << round << ": " << err.toStdString();
                succeeded.append(expected[chosen[i]]);
            }
        }
        ASSERT_EQ(cwd.entries(), QStringList({"Varomel.txt"})) << "round " << round;
        EXPECT_TRUE(succeeded.contains(cwd.read(QStringLiteral("Varomel.txt"))))
            << "round " << round << ": the result is not the whole result of a run that succeeded";
    }
}

// The window program holds the same lock, through the same files, as this test does here.
class HeldDirectory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        inputs.write(QStringLiteral("in.txt"), "0120\n21\n");
        cwd.write(QStringLiteral("Varomel.txt"), "kept\n");
        // Open to another user, who shares the directory.
        for (const QString &dir : {inputs.path(), cwd.path()})
            ::chmod(QFile::encodeName(dir).constData(), 0777);
        ::chmod(QFile::encodeName(cwd.filePath(QStringLiteral("Varomel.txt"))).constData(), 0666);
    }

    // Another user where the tests run as root, so that the lock holds between users too.
    std::unique_ptr<testing::Child> startAsAnotherUser(QList<QByteArray> arguments = {})
    {
        const bool root = ::geteuid() == 0;
        const QByteArray program = root ? testing::reachableCopy(VAROMEL_CONVERT_PATH)
                                        : QByteArrayLiteral(VAROMEL_CONVERT_PATH);
        if (arguments.isEmpty())
            arguments = {QFile::encodeName(inputs.filePath("in.txt"))};
        testing::ChildOptions options {.cwd = QFile::encodeName(cwd.path()), .command = {program}};
        options.command += arguments;
        if (root)
            options.user
                = testing::Credentials {testing::UnprivilegedUser, testing::UnprivilegedUser};
        options.standardInput = QByteArrayLiteral("0120\n21\n");
        return std::make_unique<testing::Child>(options);
    }

    TempDir inputs;
    TempDir cwd;
    runtime::NumberedTextFiles holder {cwd.bytes()};
};

// Every run whose output is the folder's Varomel.txt waits for the folder, however the output
// is spelled and wherever the input comes from; one that reads standard input waits once it
// has read it.
TEST_F(HeldDirectory, ASecondRunWaitsForTheFirst)
{
    if (::geteuid() == 0 && testing::reachableCopy(VAROMEL_CONVERT_PATH).isEmpty())
        GTEST_SKIP() << "no folder that every user can reach could be made for the program";
    const QByteArray input = QFile::encodeName(inputs.filePath("in.txt"));
    const QByteArray absolute = QFile::encodeName(cwd.filePath("Varomel.txt"));
    const std::vector<QList<QByteArray>> runs = {{input},
                                                 {"-"},
                                                 {"-o", "Varomel.txt", input},
                                                 {"-o", "./Varomel.txt", "-"},
                                                 {"-o", absolute, input}};
    for (const QList<QByteArray> &arguments : runs) {
        const std::string shown = QByteArray(arguments.join(' ')).toStdString();
        holder.lockDirectory(".");
        auto waiting = startAsAnotherUser(arguments);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_FALSE(waiting->ended()) << shown;
        EXPECT_EQ(cwd.read(QStringLiteral("Varomel.txt")), QByteArray("kept\n")) << shown;
        EXPECT_EQ(cwd.entries(), QStringList({"Varomel.txt"}))
            << shown << ": it touched nothing while it waited";
        holder.unlockDirectory();
        const testing::ChildOutcome outcome = waiting->wait(std::chrono::seconds(20));
        EXPECT_EQ(outcome.exitCode(), 0) << shown << ": " << outcome.err.toStdString();
        EXPECT_EQ(cwd.read(QStringLiteral("Varomel.txt")),
                  QByteArray("X\n010\n011\n101\n110\n100\n"))
            << shown;
        cwd.write(QStringLiteral("Varomel.txt"), "kept\n");
        ::chmod(QFile::encodeName(cwd.filePath(QStringLiteral("Varomel.txt"))).constData(), 0666);
    }
}

// A signal to end the program that comes while the run waits ends it at once, by that
// signal, and the run touches nothing.
TEST_F(HeldDirectory, ARunWaitingForTheFolderEndsAtOnceOnASignal)
{
    if (::geteuid() == 0 && testing::reachableCopy(VAROMEL_CONVERT_PATH).isEmpty())
        GTEST_SKIP() << "no folder that every user can reach could be made for the program";
    holder.lockDirectory(".");
    auto waiting = startAsAnotherUser();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QElapsedTimer clock;
    clock.start();
    waiting->signal(SIGTERM);
    const testing::ChildOutcome outcome = waiting->wait(std::chrono::seconds(20));
    EXPECT_LT(clock.elapsed(), 5000) << "it gave up only at the end of its wait";
    EXPECT_EQ(outcome.signal(), SIGTERM) << outcome.err.toStdString();
    EXPECT_EQ(cwd.entries(), QStringList({"Varomel.txt"}));
    EXPECT_EQ(cwd.read(QStringLiteral("Varomel.txt")), QByteArray("kept\n"));
}

TEST_F(HeldDirectory, ARunThatCannotGetTheDirectoryInTimeFailsAndTouchesNothing)
{
    if (::geteuid() == 0 && testing::reachableCopy(VAROMEL_CONVERT_PATH).isEmpty())
        GTEST_SKIP() << "no folder that every user can reach could be made for the program";
    holder.lockDirectory(".");
    QElapsedTimer clock;
    clock.start();
    const testing::ChildOutcome outcome = startAsAnotherUser()->wait(std::chrono::seconds(30));
    EXPECT_GE(clock.elapsed(), 9000) << "it waits before it gives up";
    EXPECT_EQ(outcome.exitCode(), 1);
    EXPECT_EQ(outcome.err,
              QByteArray("varomel-convert: cannot lock the current directory: another "
                         "process has held it for more than 10 seconds\n"));
    EXPECT_EQ(cwd.entries(), QStringList({"Varomel.txt"}));
    EXPECT_EQ(cwd.read(QStringLiteral("Varomel.txt")), QByteArray("kept\n"));
}

} // namespace
} // namespace varomel

// Conversions started at once in one directory, as two windows or a script running the
// converter in parallel would start them: a run has the directory's work file and result to
// itself, and one that cannot get them in time fails and touches nothing.
#include "runtime/files/NumberedTextFiles.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ReadmeRules.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestRandom.h"
#include "tests/support/TestTexts.h"
#include "tests/support/Unprivileged.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace varomel {
namespace {

using testing::TempDir;

std::string randomDigits(testing::TestRandom &random, int count)
{
    std::string digits(static_cast<size_t>(count), '0');
    for (char &digit : digits)
        digit = static_cast<char>('0' + random.bounded(3));
    return digits;
}

std::unique_ptr<testing::Child> startConvert(const std::string &cwd, const std::string &input)
{
    return std::make_unique<testing::Child>(
        testing::ChildOptions {.cwd = (cwd), .command = {VAROMEL_CONVERT_PATH, input}});
}

TEST(ConcurrentRuns, EveryResultIsTheWholeResultOfOneSuccessfulRun)
{
    testing::TestRandom random(20261218);
    TempDir inputs;
    // Inputs of different lengths, so that no result could pass for another; the last one has
    // a line too long to convert, so that its run fails while the others run.
    const std::vector<std::string> contents
        = {randomDigits(random, 30000), randomDigits(random, 90000), randomDigits(random, 150000),
           randomDigits(random, 250001)};
    std::vector<std::string> expected;
    for (size_t i = 0; i < contents.size(); ++i) {
        inputs.write("in" + std::to_string(i) + ".txt", contents[i]);
        expected.push_back(testing::readmeResultFile(contents[i]));
    }
    ASSERT_TRUE(expected.back().empty()) << "the last input must fail";

    for (int round = 0; round < 60; ++round) {
        const int runs = round % 2 == 0 ? 2 : 3;
        TempDir cwd;
        std::vector<size_t> chosen;
        std::vector<std::unique_ptr<testing::Child>> processes;
        for (int i = 0; i < runs; ++i) {
            // Two good inputs, and in every other round of three the failing one.
            chosen.push_back(i == 2 && round % 4 == 1 ? 3 : size_t(random.bounded(3)));
            processes.push_back(startConvert(
                cwd.path(), inputs.filePath("in" + std::to_string(chosen[i]) + ".txt")));
        }
        std::vector<std::string> succeeded;
        for (int i = 0; i < runs; ++i) {
            const testing::ChildOutcome outcome = processes[i]->wait(std::chrono::seconds(30));
            ASSERT_TRUE(outcome.exited());
            const int status = outcome.exitCode();
            const std::string &err = outcome.err;
            if (chosen[i] == 3) {
                EXPECT_EQ(status, 1) << err;
                EXPECT_TRUE(testing::contains(err, "an item of more than 250000 characters"))
                    << err;
            } else {
                EXPECT_EQ(status, 0) << "round " << round << ": " << err;
                succeeded.push_back(expected[chosen[i]]);
            }
        }
        ASSERT_EQ(cwd.entries(), std::vector<std::string>({"Varomel.txt"})) << "round " << round;
        EXPECT_NE(std::find(succeeded.begin(), succeeded.end(), cwd.read("Varomel.txt")),
                  succeeded.end())
            << "round " << round << ": the result is not the whole result of a run that succeeded";
    }
}

// The window program holds the same lock, through the same files, as this test does here.
class HeldDirectory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        inputs.write(std::string("in.txt"), "0120\n21\n");
        cwd.write(std::string("Varomel.txt"), "kept\n");
        // Open to another user, who shares the directory.
        for (const std::string &dir : {inputs.path(), cwd.path()})
            ::chmod((dir).c_str(), 0777);
        ::chmod((cwd.filePath(std::string("Varomel.txt"))).c_str(), 0666);
    }

    // Another user where the tests run as root, so that the lock holds between users too.
    std::unique_ptr<testing::Child> startAsAnotherUser(std::vector<std::string> arguments = {})
    {
        const bool root = ::geteuid() == 0;
        const std::string program = root ? testing::reachableCopy(VAROMEL_CONVERT_PATH)
                                         : std::string(VAROMEL_CONVERT_PATH);
        if (arguments.empty())
            arguments = {(inputs.filePath("in.txt"))};
        testing::ChildOptions options {.cwd = (cwd.path()), .command = {program}};
        options.command.insert(options.command.end(), arguments.begin(), arguments.end());
        if (root)
            options.user
                = testing::Credentials {testing::UnprivilegedUser, testing::UnprivilegedUser};
        options.standardInput = std::string("0120\n21\n");
        return std::make_unique<testing::Child>(options);
    }

    TempDir inputs;
    TempDir cwd;
    runtime::NumberedTextFiles holder {cwd.path()};
};

// Every run whose output is the folder's Varomel.txt waits for the folder, however the output
// is spelled and wherever the input comes from; one that reads standard input waits once it
// has read it.
TEST_F(HeldDirectory, ASecondRunWaitsForTheFirst)
{
    if (::geteuid() == 0 && testing::reachableCopy(VAROMEL_CONVERT_PATH).empty())
        GTEST_SKIP() << "no folder that every user can reach could be made for the program";
    const std::string input = (inputs.filePath("in.txt"));
    const std::string absolute = (cwd.filePath("Varomel.txt"));
    const std::vector<std::vector<std::string>> runs = {{input},
                                                        {"-"},
                                                        {"-o", "Varomel.txt", input},
                                                        {"-o", "./Varomel.txt", "-"},
                                                        {"-o", absolute, input}};
    for (const std::vector<std::string> &arguments : runs) {
        const std::string shown = testing::join(arguments, " ");
        auto turn = holder.takeFolder(".", {}, nullptr);
        auto waiting = startAsAnotherUser(arguments);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_FALSE(waiting->ended()) << shown;
        EXPECT_EQ(cwd.read(std::string("Varomel.txt")), std::string("kept\n")) << shown;
        EXPECT_EQ(cwd.entries(), std::vector<std::string>({"Varomel.txt"}))
            << shown << ": it touched nothing while it waited";
        turn.reset();
        const testing::ChildOutcome outcome = waiting->wait(std::chrono::seconds(20));
        EXPECT_EQ(outcome.exitCode(), 0) << shown << ": " << outcome.err;
        EXPECT_EQ(cwd.read(std::string("Varomel.txt")), std::string("X\n010\n011\n101\n110\n100\n"))
            << shown;
        cwd.write(std::string("Varomel.txt"), "kept\n");
        ::chmod((cwd.filePath(std::string("Varomel.txt"))).c_str(), 0666);
    }
}

// A signal to end the program that comes while the run waits ends it at once, by that
// signal, and the run touches nothing.
TEST_F(HeldDirectory, ARunWaitingForTheFolderEndsAtOnceOnASignal)
{
    if (::geteuid() == 0 && testing::reachableCopy(VAROMEL_CONVERT_PATH).empty())
        GTEST_SKIP() << "no folder that every user can reach could be made for the program";
    const auto turn = holder.takeFolder(".", {}, nullptr);
    auto waiting = startAsAnotherUser();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    waiting->signal(SIGTERM);
    const testing::ChildOutcome outcome = waiting->wait(std::chrono::seconds(20));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
        << "it gave up only at the end of its wait";
    EXPECT_EQ(outcome.signal(), SIGTERM) << outcome.err;
    EXPECT_EQ(cwd.entries(), std::vector<std::string>({"Varomel.txt"}));
    EXPECT_EQ(cwd.read(std::string("Varomel.txt")), std::string("kept\n"));
}

TEST_F(HeldDirectory, ARunThatCannotGetTheDirectoryInTimeFailsAndTouchesNothing)
{
    if (::geteuid() == 0 && testing::reachableCopy(VAROMEL_CONVERT_PATH).empty())
        GTEST_SKIP() << "no folder that every user can reach could be made for the program";
    const auto turn = holder.takeFolder(".", {}, nullptr);
    const auto start = std::chrono::steady_clock::now();
    const testing::ChildOutcome outcome = startAsAnotherUser()->wait(std::chrono::seconds(30));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(9))
        << "it waits before it gives up";
    EXPECT_EQ(outcome.exitCode(), 1);
    // The folder by its absolute path, which a user who picked a file can find.
    EXPECT_EQ(outcome.err,
              "varomel-convert: cannot lock the folder \"" + cwd.path()
                  + "\": another process has held it for more than 10 seconds\n");
    EXPECT_EQ(cwd.entries(), std::vector<std::string>({"Varomel.txt"}));
    EXPECT_EQ(cwd.read(std::string("Varomel.txt")), std::string("kept\n"));
}

} // namespace
} // namespace varomel

// A single failure put into each C library call that a run makes on files, one call and one
// error at a time, as the library loaded into the converter counts them: every run either
// converts, with the exact codes, or fails with a message that names the cause; the output is
// the old one byte for byte or the whole new one; and nothing is left that the message does not
// name.
#include "tests/cli/SyncTrace.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestTexts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace varomel {
namespace {

using testing::TempDir;

const std::string Codes = "X\n010\n011\n101\n110\n100\n";

struct Injection
{
    bool injected = false;
    long calls = 0; // how many calls there were, where none was failed
    std::string call; // the one that failed
};

Injection injectionOf(const TempDir &dir)
{
    Injection injection;
    if (!dir.exists("trace"))
        return injection;
    for (const std::string &line : testing::split(dir.read("trace"), '\n')) {
        if (line.starts_with("injected ")) {
            injection.injected = true;
            injection.call = line.substr(9);
        } else if (line.starts_with("calls ")) {
            injection.calls = std::stol(line.substr(6));
        }
    }
    ::unlink(dir.filePath("trace").c_str());
    return injection;
}

testing::ChildOutcome runFailing(const TempDir &dir, const std::vector<std::string> &arguments,
                                 long nth, int error, const char *only)
{
    std::vector<std::string> settings = {"VAROMEL_SYNC_TRACE=" + dir.filePath("trace"),
                                         "VAROMEL_FAIL_CALL=" + std::to_string(nth),
                                         "VAROMEL_FAIL_ERRNO=" + std::to_string(error)};
    if (only)
        settings.push_back(std::string("VAROMEL_FAIL_ONLY=") + only);
    return testing::runChild({.cwd = dir.path(),
                              .command = testing::converterCommand(arguments),
                              .environment = testing::syncTraceEnvironment(settings)},
                             std::chrono::seconds(20));
}

TEST(EveryFault, EachFailedCallConvertsOrFailsSayingWhyAndLeavesOnlyWhatItNames)
{
    const struct
    {
        int error;
        const char *only; // the one call that fails with it, or any
    } errors[] = {{EIO, nullptr},    {ENOSPC, nullptr}, {ENOMEM, nullptr},
                  {EACCES, nullptr}, {EINTR, nullptr},  {ENOLCK, "flock"}};
    // Each run's outputs, with what was there before (nothing for an output that is new). The
    // batch's outputs are put in place together.
    const struct
    {
        std::vector<std::string> arguments;
        std::vector<std::pair<std::string, std::optional<std::string>>> outputs;
    } runs[] = {
        {{"in.txt"}, {{"Varomel.txt", "old\n"}}},
        {{"-o", "out.txt", "in.txt"}, {{"out.txt", "old\n"}}},
        // With the input's times read and set on the new version.
        {{"-k", "-o", "out.txt", "in.txt"}, {{"out.txt", "old\n"}}},
        {{"-S", ".c", "in.txt", "two.txt", "three.txt"},
         {{"in.txt.c", "old\n"}, {"two.txt.c", std::nullopt}, {"three.txt.c", "old 3\n"}}},
    };
    for (const auto &[arguments, outputs] : runs) {
        for (const auto &[error, only] : errors) {
            long injectedRuns = 0;
            long syncsTold = 0; // runs that told of a folder that could not be synced
            for (long nth = 1;; ++nth) {
                TempDir dir;
                for (const char *input : {"in.txt", "two.txt", "three.txt"})
                    dir.write(input, "0120\n21\n");
                for (const auto &[output, old] : outputs) {
                    if (old)
                        dir.write(output, *old);
                }
                const testing::ChildOutcome outcome = runFailing(dir, arguments, nth, error, only);
                const Injection injection = injectionOf(dir);
                const std::string what = testing::join(arguments, " ") + ", call "
                    + std::to_string(nth) + " (" + injection.call + ") failing with "
                    + std::strerror(error) + ": " + outcome.err;
                ASSERT_TRUE(outcome.exited()) << what << ": it did not end by itself";
                if (!injection.injected) {
                    EXPECT_EQ(outcome.exitCode(), 0) << what;
                    for (const auto &output : outputs)
                        EXPECT_EQ(dir.read(output.first), Codes) << what;
                    break;
                }
                ++injectedRuns;
                if (outcome.exitCode() != 0) {
                    ASSERT_EQ(outcome.exitCode(), 1) << what;
                    EXPECT_TRUE(outcome.err.starts_with("varomel-convert: ")) << what;
                    EXPECT_TRUE(testing::contains(outcome.err, std::strerror(error))) << what;
                }
                syncsTold += testing::contains(outcome.err, "may not be on the disk") ? 1 : 0;
                for (const auto &[output, old] : outputs) {
                    const std::optional<std::string> result
                        = dir.exists(output) ? std::optional(dir.read(output)) : std::nullopt;
                    // A failure that says that the output is in place leaves the new one.
                    const bool told
                        = testing::contains(outcome.err, '"' + output + "\" is in place");
                    if (outcome.exitCode() == 0 || told)
                        EXPECT_EQ(result, Codes) << what << ": " << output;
                    else
                        EXPECT_TRUE(result == old || result == Codes)
                            << what << ": " << output << " torn";
                }
                for (const std::string &entry : dir.entries()) {
                    const bool expected = entry == "in.txt" || entry == "two.txt"
                        || entry == "three.txt"
                        || std::any_of(outputs.begin(), outputs.end(),
                                       [&](const auto &output) { return output.first == entry; });
                    EXPECT_TRUE(expected || testing::contains(outcome.err, '"' + entry))
                        << what << ": " << entry << " is left unnamed";
                }
                ASSERT_LT(nth, 1000) << "the calls never end";
            }
            EXPECT_GT(injectedRuns, 0) << std::strerror(error) << ": no call was failed";
            // The folder's sync fails too, and is told; one that was interrupted is made again.
            if (!only && error != EINTR) {
                EXPECT_GT(syncsTold, 0) << std::strerror(error) << ": no failed sync was told";
            }
        }
    }
}

// The look at a batch's target folder, failed: an I/O error or a want of memory is a failure
// of the run with its reason, status 1, before anything is converted; a look that a signal
// interrupted is made again, and the batch converts.
TEST(EveryFault, ALookAtTheTargetThatFailsSaysWhyOrIsMadeAgain)
{
    for (const int error : {EIO, ENOMEM, EINTR}) {
        TempDir dir;
        dir.write("in.txt", "0120\n21\n");
        ASSERT_EQ(::mkdir(dir.filePath("out").c_str(), 0755), 0);
        // The look is the program's first stat.
        const testing::ChildOutcome outcome
            = runFailing(dir, {"-q", "-t", "out", "in.txt"}, 1, error, "stat");
        const std::string what = std::strerror(error);
        EXPECT_TRUE(injectionOf(dir).injected) << what;
        if (error == EINTR) {
            EXPECT_EQ(outcome.exitCode(), 0) << what << ": " << outcome.err;
            EXPECT_EQ(dir.read("out/in.txt"), Codes) << what;
        } else {
            EXPECT_EQ(outcome.exitCode(), 1) << what;
            EXPECT_EQ(outcome.err,
                      "varomel-convert: cannot reach the target folder \"out\": " + what + "\n");
            EXPECT_FALSE(dir.exists("out/in.txt")) << what;
        }
    }
}

} // namespace
} // namespace varomel

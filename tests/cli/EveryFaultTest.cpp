// A single failure put into each C library call that a run makes on files, one call and one
// error at a time, as the library loaded into the converter counts them: every run either
// converts, with the exact codes, or fails with a message that names the cause; the output is
// the old one byte for byte or the whole new one; and nothing is left that the message does not
// name.
#include "tests/cli/SyncTrace.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestTexts.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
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
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string> {"in.txt"}, {"-o", "out.txt", "in.txt"}}) {
        const std::string output = arguments.size() == 1 ? "Varomel.txt" : "out.txt";
        for (const auto &[error, only] : errors) {
            long injectedRuns = 0;
            for (long nth = 1;; ++nth) {
                TempDir dir;
                dir.write("in.txt", "0120\n21\n");
                dir.write(output, "old\n");
                const testing::ChildOutcome outcome = runFailing(dir, arguments, nth, error, only);
                const Injection injection = injectionOf(dir);
                const std::string what = testing::join(arguments, " ") + ", call "
                    + std::to_string(nth) + " (" + injection.call + ") failing with "
                    + std::strerror(error) + ": " + outcome.err;
                ASSERT_TRUE(outcome.exited()) << what << ": it did not end by itself";
                if (!injection.injected) {
                    EXPECT_EQ(outcome.exitCode(), 0) << what;
                    EXPECT_EQ(dir.read(output), Codes) << what;
                    break;
                }
                ++injectedRuns;
                const std::string result = dir.read(output);
                if (outcome.exitCode() == 0) {
                    EXPECT_EQ(result, Codes) << what;
                } else {
                    ASSERT_EQ(outcome.exitCode(), 1) << what;
                    EXPECT_TRUE(outcome.err.starts_with("varomel-convert: ")) << what;
                    EXPECT_TRUE(testing::contains(outcome.err, std::strerror(error))) << what;
                    EXPECT_TRUE(result == "old\n" || result == Codes) << what << ": torn";
                }
                for (const std::string &entry : dir.entries()) {
                    EXPECT_TRUE(entry == "in.txt" || entry == output
                                || testing::contains(outcome.err, '"' + entry))
                        << what << ": " << entry << " is left unnamed";
                }
                ASSERT_LT(nth, 1000) << "the calls never end";
            }
            EXPECT_GT(injectedRuns, 0) << std::strerror(error) << ": no call was failed";
        }
    }
}

} // namespace
} // namespace varomel

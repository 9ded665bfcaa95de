// Replays what the fuzzers found, and their seeds, through the same checks.
#include "tests/support/RunInvariants.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace varomel::testing {
namespace {

// Every input meets all three checks, whichever folder it came from; an empty string means a check
// passed, and failures don't stop the replay.
TEST(FuzzRegressions, EveryFoundInputAndSeedPassesTheChecks)
{
    const std::string fuzz = VAROMEL_FUZZ_DIR;
    int replayed = 0;
    for (const char *folder : {"regressions", "corpus/run", "corpus/items"}) {
        const std::string dir = fuzz + '/' + folder;
        for (const std::string &name : entriesOf(dir)) {
            // Addition binds before +=, so the name is appended to a temporary and dir stays
            // unchanged.
            const std::string input = readFile(dir + "/" += name);
            EXPECT_EQ(checkRun(input), std::string()) << folder << '/' << name;
            EXPECT_EQ(checkItemRead(input), std::string()) << folder << '/' << name;
            EXPECT_EQ(checkCharacterLineRead(input), std::string()) << folder << '/' << name;
            ++replayed;
        }
    }
    // Without this floor, folders yielding no entries would pass with nothing checked.
    EXPECT_GE(replayed, 5) << "the seeds are missing";
}

} // namespace
} // namespace varomel::testing

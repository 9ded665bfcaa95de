// The outputs of a batch, worked out before anything is converted, on fake files: each FILE's
// place, and the same place however its folder is named.
#include "conversion/Batch.h"
#include "tests/support/MemoryTextFiles.h"

#include <gtest/gtest.h>

namespace varomel::conversion {
namespace {

using testing::MemoryTextFiles;

TEST(BatchPlan, NamesEachOutputByTheFilesLastNamePart)
{
    struct Case
    {
        BatchTarget target;
        std::string input;
        std::string output;
    };
    const Case cases[] = {
        {{"out", std::nullopt}, "a.txt", "out/a.txt"},
        {{"out/", std::nullopt}, "dir/a.txt", "out/a.txt"},
        {{"out", std::nullopt}, "dir/sub/", "out/sub"},
        {{"/", std::nullopt}, "dir/a.txt", "/a.txt"},
        {{std::nullopt, ".c"}, "dir/a.txt", "dir/a.txt.c"},
        {{"out", ".c"}, "/abs/a.txt", "out/a.txt.c"},
    };
    for (const Case &c : cases) {
        MemoryTextFiles files;
        files.folders = {{".", "1"}, {"out", "2"}, {"out/", "2"}, {"/", "3"}, {"dir", "4"}};
        std::vector<BatchItem> items {{c.input, {}, {}}};
        EXPECT_EQ(planBatch(files, c.target, items), "") << c.input;
        EXPECT_EQ(items[0].output, c.output) << c.input;
    }
}

// Two names of one folder are one place: the FILEs in it, and the outputs written there, are
// told apart by their last name parts alone.
TEST(BatchPlan, KnowsAFolderByWhatItIsNotByItsName)
{
    MemoryTextFiles files;
    files.folders = {{".", "1"}, {"out", "2"}, {"link", "2"}};
    std::vector<BatchItem> twice {{"out/a.txt", {}, {}}, {"link/a.txt", {}, {}}};
    EXPECT_EQ(planBatch(files, {std::nullopt, ".c"}, twice),
              "'out/a.txt' and 'link/a.txt' would both be converted into 'link/a.txt.c'");

    std::vector<BatchItem> another {{"a.txt", {}, {}}, {"link/a.txt", {}, {}}};
    EXPECT_EQ(planBatch(files, {"out", std::nullopt}, another),
              "'a.txt' and 'link/a.txt' would both be converted into 'out/a.txt'");

    std::vector<BatchItem> itsInput {{"link/a.txt", {}, {}}, {"b.txt", {}, {}}};
    EXPECT_EQ(planBatch(files, {"out", std::nullopt}, itsInput), "")
        << "an output that is its own input is refused when that FILE is converted";
    std::vector<BatchItem> otherInput {{"b.txt", {}, {}}, {"link/b.txt.c", {}, {}}};
    EXPECT_EQ(planBatch(files, {"out", ".c"}, otherInput),
              "the output of 'b.txt', 'out/b.txt.c', is another FILE given");

    // An entry that fails in its turn has no output, and is no place.
    std::vector<BatchItem> failing {
        {"", {}, "an empty file name"}, {"-", {}, "'-' ..."}, {"a.txt", {}, {}}};
    EXPECT_EQ(planBatch(files, {"out", std::nullopt}, failing), "");
    EXPECT_EQ(failing[2].output, "out/a.txt");
}

} // namespace
} // namespace varomel::conversion

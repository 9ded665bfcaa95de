// A batch on fake files: the outputs, worked out before anything is converted (each FILE's
// place, and the same place however its folder is named); then the groups in which they are
// put in place, and what is told when.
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
        files.folders = {{".", 1}, {"out", 2}, {"out/", 2}, {"/", 3}, {"dir", 4}};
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
    files.folders = {{".", 1}, {"out", 2}, {"link", 2}};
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

// The outputs of one folder are held and put in place together; a group ends before an output
// of another folder and at MostHeld outputs. Each item is told in turn, only once its group is
// in place, with the failure of its own placement where that failed; an entry that fails in
// its turn is told in its turn too.
TEST(BatchRun, PutsEachFoldersOutputsInPlaceTogetherAndTellsThemAfter)
{
    MemoryTextFiles files;
    std::vector<std::string> log;
    files.log = &log;
    files.folders = {{".", 1}, {"in", 2}, {"other", 3}};
    std::vector<BatchItem> items = {{"in/a.txt", {}, {}},
                                    {"in/b.txt", {}, {}},
                                    {"", {}, "entry 3"},
                                    {"other/c.txt", {}, {}},
                                    {"in/d.txt", {}, {}}};
    for (size_t k = 0; k < MostHeld; ++k)
        items.push_back({"in/m" + std::to_string(k) + ".txt", {}, {}});
    for (const BatchItem &item : items)
        files.disk[item.input] = "0120\n21\n";
    ASSERT_EQ(planBatch(files, {std::nullopt, ".c"}, items), "");
    files.failAt("place in/b.txt.c");
    std::vector<std::string> told;
    runBatch(items, files, LeftUnread::Noted, [&](const BatchReport &report) {
        log.push_back("told " + report.item->input
                      + (report.outcome ? ": " + std::to_string(report.outcome->codes) + " codes, "
                                 + std::to_string(report.messages.size()) + " message"
                                        : " failing: " + report.failure));
        return true;
    });
    std::vector<std::string> steps;
    for (const std::string &line : log) {
        if (line.starts_with("hold") || line.starts_with("place") || line.starts_with("told")
            || line == "unlock")
            steps.push_back(line);
    }
    std::vector<std::string> expected = {
        "hold 3 in/a.txt.c",
        "hold 3 in/b.txt.c",
        "place in/a.txt.c",
        "place in/b.txt.c",
        "unlock",
        "told in/a.txt: 6 codes, 1 message",
        "told in/b.txt failing: operation place in/b.txt.c: injected fault",
        "told  failing: entry 3",
        "hold 3 other/c.txt.c",
        "place other/c.txt.c",
        "unlock",
        "told other/c.txt: 6 codes, 1 message",
    };
    // d.txt and all but the last m file make one group of MostHeld; the last is alone.
    std::vector<std::string> group = {"in/d.txt"};
    for (size_t k = 0; k + 1 < MostHeld; ++k)
        group.push_back("in/m" + std::to_string(k) + ".txt");
    for (const char *step : {"hold 3 ", "place ", "told "}) {
        for (const std::string &input : group)
            expected.push_back(step == std::string("told ")
                                   ? "told " + input + ": 6 codes, 1 message"
                                   : step + input + ".c");
        if (step == std::string("place "))
            expected.emplace_back("unlock");
    }
    const std::string last = "in/m" + std::to_string(MostHeld - 1) + ".txt";
    expected.insert(expected.end(),
                    {"hold 3 " + last + ".c", "place " + last + ".c", "unlock",
                     "told " + last + ": 6 codes, 1 message"});
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(files.disk["in/a.txt.c"], "X\n010\n011\n101\n110\n100\n");
    EXPECT_FALSE(files.disk.contains("in/b.txt.c"));
}

} // namespace
} // namespace varomel::conversion

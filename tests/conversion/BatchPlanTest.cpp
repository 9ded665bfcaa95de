// A batch on fake files: the outputs, worked out before anything is converted (each FILE's
// place, and the same place however its folder is named); then the groups in which they are
// put in place, and what is told when.
#include "conversion/Batch.h"
#include "tests/support/MemoryTextFiles.h"
#include "tests/support/TestTexts.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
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
        EXPECT_EQ(items[0].output(), c.output) << c.input;
    }
}

// With --parents, each output is below the target folder at its FILE's path, however that is
// spelled, and the folders on the way are made at the item's turn, not in the plan; one spelled
// two ways is one output, and a ".." part would leave the folder: both stop the batch, before
// anything is touched.
TEST(BatchPlan, PlacesEachOutputAtItsFilesPathWithParents)
{
    struct Case
    {
        BatchTarget target;
        std::string input;
        std::string output;
        std::optional<std::string> below; // the folders to make below the target folder
    };
    const Case cases[] = {
        {{"out", std::nullopt, true}, "a.txt", "out/a.txt", std::nullopt},
        {{"out", std::nullopt, true}, "a/b/x.txt", "out/a/b/x.txt", "a/b"},
        {{"out/", std::nullopt, true}, "./a/x.txt", "out/a/x.txt", "a"},
        {{"out", std::nullopt, true}, "/abs/x.txt", "out/abs/x.txt", "abs"},
        {{"out", std::nullopt, true}, ".//a/.//b/./x.txt", "out/a/b/x.txt", "a/b"},
        {{"out", std::nullopt, true}, "a/sub/", "out/a/sub", "a"},
        {{"out", ".c", true}, "a/x.txt", "out/a/x.txt.c", "a"},
        {{"/", std::nullopt, true}, "a/x.txt", "/a/x.txt", "a"},
        {{"out", std::nullopt, false}, "a/b/x.txt", "out/x.txt", std::nullopt},
        {{"out", std::nullopt, false}, "a/../x.txt", "out/x.txt", std::nullopt},
    };
    for (const Case &c : cases) {
        MemoryTextFiles files;
        std::vector<std::string> log;
        files.log = &log;
        files.folders = {{".", 1}, {"out", 2}, {"out/", 2}, {"/", 3}};
        std::vector<BatchItem> items {{c.input, {}, {}}};
        EXPECT_EQ(planBatch(files, c.target, items), "") << c.input;
        EXPECT_EQ(items[0].output(), c.output) << c.input;
        const std::optional<ParentFolders> parents = parentFoldersOf(items[0]);
        EXPECT_EQ(parents ? std::optional(parents->below) : std::nullopt, c.below) << c.input;
        if (parents) {
            EXPECT_EQ(parents->target, c.target.folder == "/" ? "/" : "out") << c.input;
        }
        EXPECT_EQ(log, std::vector<std::string>()) << c.input << ": something was touched";
    }

    const BatchTarget parents {"out", std::nullopt, true};
    MemoryTextFiles files;
    files.folders = {{".", 1}, {"out", 2}};
    std::vector<BatchItem> twice {{"a/./x.txt", {}, {}}, {"b.txt", {}, {}}, {"a//x.txt", {}, {}}};
    EXPECT_EQ(planBatch(files, parents, twice),
              "'a/./x.txt' and 'a//x.txt' would both be converted into 'out/a/x.txt'");
    for (const char *leaving : {"a/../x.txt", "../x.txt", "a/..", "/.."}) {
        std::vector<BatchItem> items {{"b.txt", {}, {}}, {leaving, {}, {}}};
        EXPECT_EQ(planBatch(files, parents, items),
                  '\'' + std::string(leaving)
                      + "' holds '..': with --parents its output would leave the target folder");
    }
}

// With --parents, a FILE's output that would be a folder on another's way below the target folder
// stops the batch before anything is converted, whichever is first, the target folder the root
// too.
TEST(BatchPlan, NoOutputIsAFolderOnAnothersWay)
{
    const struct
    {
        std::string folder;
        std::vector<std::string> inputs;
        std::string problem;
    } cases[] = {
        {"out", {"a", "a/x.txt"}, "'a' and 'a/x.txt' cannot both be converted: 'out/a'"},
        {"out",
         {"a/b/x.txt", "./a/b"},
         "'./a/b' and 'a/b/x.txt' cannot both be converted: 'out/a/b'"},
        {"out/", {"a/b/x.txt", "a"}, "'a' and 'a/b/x.txt' cannot both be converted: 'out/a'"},
        {"/", {"a", "a/x.txt"}, "'a' and 'a/x.txt' cannot both be converted: '/a'"},
        {"/", {"a/b/x.txt", "a/b"}, "'a/b' and 'a/b/x.txt' cannot both be converted: '/a/b'"},
        {"out", {"a/x.txt", "b", "a.txt"}, ""},
        {"/", {"ab/x.txt", "a"}, ""},
    };
    for (const auto &[folder, inputs, problem] : cases) {
        MemoryTextFiles files;
        files.folders = {{".", 1}, {"out", 2}, {"out/", 2}, {"/", 3}};
        std::vector<BatchItem> items(inputs.begin(), inputs.end());
        EXPECT_EQ(planBatch(files, {folder, std::nullopt, true}, items),
                  problem.empty() ? ""
                                  : problem
                          + " would be the output of one and a folder on the way of the other")
            << folder << ": " << testing::join(inputs, " ");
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
    EXPECT_EQ(failing[2].output(), "out/a.txt");
}

// Where more than one thing stops a batch, one is told: the first of the FILEs' in turn that
// cannot be converted into outputs of their own (standard input, a way out of the target folder,
// an output that an earlier FILE has), else the first output, in the order of the places, that is
// another FILE.
TEST(BatchPlan, TellsTheFirstProblemInTurn)
{
    const BatchTarget suffix {std::nullopt, ".c"};
    const BatchTarget parents {"out", std::nullopt, true};
    const std::string standardInput
        = "standard input has no name to give its output: '-' cannot be "
          "one of several FILEs, nor be given with -t or --suffix";
    const struct
    {
        BatchTarget target;
        std::vector<std::string> inputs;
        std::string problem;
    } cases[] = {
        {suffix,
         {"a.txt", "b.txt", "a.txt", "-"},
         "'a.txt' and 'a.txt' would both be converted into 'a.txt.c'"},
        {suffix, {"a.txt", "-", "a.txt"}, standardInput},
        {suffix,
         {"b.txt", "a.txt", "b.txt", "a.txt"},
         "'b.txt' and 'b.txt' would both be converted into 'b.txt.c'"},
        {suffix,
         {"a.txt", "b.txt", "./a.txt", "a.txt"},
         "'a.txt' and './a.txt' would both be converted into './a.txt.c'"},
        {parents,
         {"a//x.txt", "../b.txt", "a/x.txt"},
         "'../b.txt' holds '..': with --parents its output would leave the target folder"},
        {parents,
         {"a//x.txt", "a/x.txt", "../b.txt"},
         "'a//x.txt' and 'a/x.txt' would both be converted into 'out/a/x.txt'"},
        {suffix,
         {"b.txt", "b.txt.c", "a.txt", "a.txt.c"},
         "the output of 'a.txt', 'a.txt.c', is another FILE given"},
        {suffix, {"b.txt", "b.txt.c", "a.txt", "a.txt.c", "-"}, standardInput},
    };
    for (const auto &[target, inputs, problem] : cases) {
        MemoryTextFiles files;
        files.folders = {{".", 1}, {"out", 2}};
        std::vector<BatchItem> items(inputs.begin(), inputs.end());
        EXPECT_EQ(planBatch(files, target, items), problem) << testing::join(inputs, " ");
    }
}

// A target folder is judged by what looking at it gave, before anything is converted: a name
// that leads to no folder is a usage problem with the system's reason, or "is not a folder"
// where it leads to something else; any other failure of the look (an I/O error) is the run's,
// with its reason.
TEST(BatchPlan, JudgesTheTargetByWhatLookingAtItGives)
{
    const struct
    {
        std::string folder;
        std::string problem;
    } cases[] = {
        {"codes/", "target 'codes/': No such file or directory"},
        {"locked/out", "target 'locked/out': Permission denied"},
        {"a.txt/out", "target 'a.txt/out': Not a directory"},
        {"a.txt", "target 'a.txt' is not a folder"},
        {"out", ""},
    };
    for (const auto &[folder, problem] : cases) {
        MemoryTextFiles files;
        std::vector<std::string> log;
        files.log = &log;
        files.folders = {{".", 1}, {"out", 2}};
        files.disk["a.txt"] = "0120\n21\n";
        files.unreachable = {{"locked/out", EACCES}, {"a.txt/out", ENOTDIR}};
        std::vector<BatchItem> items {{"a.txt", {}, {}}};
        EXPECT_EQ(planBatch(files, {folder, std::nullopt}, items), problem) << folder;
        EXPECT_EQ(items[0].output(), problem.empty() ? "out/a.txt" : "") << folder;
        EXPECT_EQ(log, std::vector<std::string>()) << folder << ": something was touched";
    }
    for (const int error : {EIO, ENOMEM}) {
        MemoryTextFiles files;
        files.unreachable = {{"out", error}};
        std::vector<BatchItem> items {{"a.txt", {}, {}}};
        try {
            planBatch(files, {"out", std::nullopt}, items);
            ADD_FAILURE() << std::strerror(error) << ": no failure";
        } catch (const runtime::RuntimeError &failure) {
            EXPECT_EQ(failure.message(),
                      "cannot reach the target folder \"out\": "
                          + std::string(std::strerror(error)));
            EXPECT_EQ(failure.systemError(), error);
        }
    }
}

// The list of names is no output, named or as the file of standard input: like an output that
// is another FILE, it stops the batch before anything is converted, however its folder is named.
TEST(BatchPlan, NoOutputIsTheListOfNames)
{
    MemoryTextFiles files;
    files.folders = {{".", 1}, {"d", 2}, {"link", 2}, {"out", 3}};
    files.disk["d/a.txt.c"] = std::string("d/a.txt\0", 8);
    const auto problemOf
        = [&files](const std::string &list, std::vector<BatchItem> items,
                   const BatchTarget &target) { return planBatch(files, target, items, list); };
    const BatchTarget suffix {std::nullopt, ".c"};
    const std::string problem = "the output of 'd/a.txt', 'd/a.txt.c', is the list of names given";
    EXPECT_EQ(problemOf("d/a.txt.c", {{"d/a.txt", {}, {}}}, suffix), problem);
    EXPECT_EQ(problemOf("link/a.txt.c", {{"d/a.txt", {}, {}}}, suffix), problem);
    EXPECT_EQ(problemOf("d/a.txt.c", {{"b.txt", {}, {}}, {"d/a.txt", {}, {}}}, suffix), problem);
    EXPECT_EQ(problemOf("d/a.txt.c", {{"d/a.txt", {}, {}}}, {"out", ".c"}), "");
    EXPECT_EQ(problemOf("-", {{"d/a.txt", {}, {}}}, suffix), "");
    files.descriptorFiles = {{0, "d/a.txt.c"}};
    EXPECT_EQ(problemOf("-", {{"d/a.txt", {}, {}}}, suffix), problem);
    EXPECT_EQ(problemOf("", {{"d/a.txt", {}, {}}}, suffix), "")
        << "without a list, standard input is nothing of the batch's";
}

// The steps of a batch on fake files that say how its outputs are grouped: each folder made
// ("mkdir"), each output staged at its close ("hold"), put in place ("place"), each group's
// folder let go ("unlock"), and each item told ("told"), one line each.
class GroupedBatch
{
public:
    MemoryTextFiles files;
    std::vector<std::string> log;
    BatchTarget target {std::nullopt, ".c"};
    // The batch's clock, which only the test moves.
    std::chrono::steady_clock::time_point now {};

    GroupedBatch() { files.log = &log; }

    std::string run(std::vector<BatchItem> &items, std::ptrdiff_t mostCodes = MostHeldCodes)
    {
        for (const BatchItem &item : items) {
            if (item.failure.empty())
                files.disk[std::string(item.input())] = "0120\n21\n";
        }
        EXPECT_EQ(planBatch(files, target, items), "");
        runBatch(items, files, {LeftUnread::Noted},
                 [&](const BatchReport &report) {
                     log.push_back("told " + std::string(report.item->input())
                                   + (report.outcome ? ": " + std::to_string(report.outcome->codes)
                                              + " codes, " + std::to_string(report.messages.size())
                                              + " message"
                                                     : " failing: " + report.failure));
                     return true;
                 },
                 {MostHeld, mostCodes, MostHeldTime, [this] { return now; }});
        std::vector<std::string> steps;
        for (const std::string &line : log) {
            if (line.starts_with("hold") || line.starts_with("place") || line.starts_with("told")
                || line == "unlock" || line.starts_with("mkdir"))
                steps.push_back(line);
        }
        return testing::join(steps, "\n");
    }
};

// The steps of one group of outputs, staged, placed, let go and told in turn.
std::vector<std::string> groupSteps(const std::vector<std::string> &inputs)
{
    std::vector<std::string> steps;
    steps.reserve(inputs.size() * 3 + 1);
    for (const std::string &input : inputs)
        steps.push_back("hold 3 " + input + ".c");
    for (const std::string &input : inputs)
        steps.push_back("place " + input + ".c");
    steps.emplace_back("unlock");
    for (const std::string &input : inputs)
        steps.push_back("told " + input + ": 6 codes, 1 message");
    return steps;
}

std::vector<std::string> mFiles(size_t from, size_t to)
{
    std::vector<std::string> names;
    for (size_t k = from; k < to; ++k)
        names.push_back("in/m" + std::to_string(k) + ".txt");
    return names;
}

// The outputs of one folder are held and put in place together; a group ends before an output
// of another folder and at MostHeld outputs, on a clock that does not move. Each item is told
// in turn, only once its group is in place, with the failure of its own placement where that
// failed; an entry that fails in its turn is told in its turn too.
TEST(BatchRun, PutsEachFoldersOutputsInPlaceTogetherAndTellsThemAfter)
{
    GroupedBatch batch;
    batch.files.folders = {{".", 1}, {"in", 2}, {"other", 3}};
    std::vector<BatchItem> items = {{"in/a.txt", {}, {}},
                                    {"in/b.txt", {}, {}},
                                    {"", {}, "entry 3"},
                                    {"other/c.txt", {}, {}},
                                    {"in/d.txt", {}, {}}};
    for (const std::string &name : mFiles(0, MostHeld))
        items.push_back({name, {}, {}});
    batch.files.failAt("place in/b.txt.c");
    std::vector<std::string> expected = {
        "hold 3 in/a.txt.c",
        "hold 3 in/b.txt.c",
        "place in/a.txt.c",
        "place in/b.txt.c",
        "unlock",
        "told in/a.txt: 6 codes, 1 message",
        "told in/b.txt failing: operation place in/b.txt.c: injected fault",
        "told  failing: entry 3",
    };
    const auto add = [&expected](const std::vector<std::string> &steps) {
        expected.insert(expected.end(), steps.begin(), steps.end());
    };
    add(groupSteps({"other/c.txt"}));
    // d.txt and all but the last m file make one group of MostHeld; the last is alone.
    std::vector<std::string> full = {"in/d.txt"};
    for (const std::string &name : mFiles(0, MostHeld - 1))
        full.push_back(name);
    add(groupSteps(full));
    add(groupSteps(mFiles(MostHeld - 1, MostHeld)));
    EXPECT_EQ(testing::firstDifference(batch.run(items), testing::join(expected, "\n")), "");
    EXPECT_EQ(batch.files.disk["in/a.txt.c"], "X\n010\n011\n101\n110\n100\n");
    EXPECT_FALSE(batch.files.disk.contains("in/b.txt.c"));
}

// With --parents, an item's folders are made in its turn, before its input is read, and those
// of one folder's outputs are put in place together. One whose way holds a link or what is not a
// folder fails in its turn, as does one whose folder is swapped for a link while its input is
// read; the others are converted.
TEST(BatchRun, MakesEachItemsFoldersInItsTurnWithParents)
{
    GroupedBatch batch;
    batch.target = {"out", std::nullopt, true};
    batch.files.folders = {{".", 1}, {"out", 2}, {"out/l", 5}};
    batch.files.links = {"out/l"};
    batch.files.disk["out/f"] = "1\n";
    batch.files.afterOperation = [&batch](const std::string &line) {
        if (line == "open 1 Input s/u.txt")
            batch.files.links.insert("out/s");
    };
    std::vector<BatchItem> items;
    for (const char *name : {"a/x.txt", "a/y.txt", "l/z.txt", "f/v.txt", "b/c/w.txt", "s/u.txt"})
        items.push_back({name, {}, {}});
    const std::string outside = ": with --parents no output goes outside the target folder";
    const std::vector<std::string> expected = {
        "mkdir out/a",
        "hold 3 out/a/x.txt",
        "hold 3 out/a/y.txt",
        "place out/a/x.txt",
        "place out/a/y.txt",
        "unlock",
        "told a/x.txt: 6 codes, 1 message",
        "told a/y.txt: 6 codes, 1 message",
        "told l/z.txt failing: cannot convert \"l/z.txt\": \"out/l\" is a symbolic link" + outside,
        "told f/v.txt failing: cannot convert \"f/v.txt\": \"out/f\" is not a folder",
        "mkdir out/b",
        "mkdir out/b/c",
        "hold 3 out/b/c/w.txt",
        "place out/b/c/w.txt",
        "unlock",
        "told b/c/w.txt: 6 codes, 1 message",
        "mkdir out/s",
        "told s/u.txt failing: cannot convert \"s/u.txt\": \"out/s\" is a symbolic link" + outside,
    };
    EXPECT_EQ(testing::firstDifference(batch.run(items), testing::join(expected, "\n")), "");
    const auto at = [&batch](const std::string &line) {
        return std::find(batch.log.begin(), batch.log.end(), line) - batch.log.begin();
    };
    EXPECT_LT(at("mkdir out/a"), at("open 1 Input a/x.txt"));
    EXPECT_LT(at("mkdir out/b/c"), at("open 1 Input b/c/w.txt"));
    EXPECT_EQ(batch.files.disk["out/b/c/w.txt"], "X\n010\n011\n101\n110\n100\n");
    for (const char *unwritten : {"out/l/z.txt", "out/f/v.txt", "out/s/u.txt"})
        EXPECT_FALSE(batch.files.disk.contains(unwritten)) << unwritten;
}

// A group ends at the first output after its clock has passed its time since the group began,
// and the next group's time counts from its own beginning, not from each item's.
TEST(BatchRun, AGroupEndsWhereItsClockPassesItsTime)
{
    GroupedBatch batch;
    batch.files.folders = {{".", 1}, {"in", 2}};
    std::vector<BatchItem> items;
    for (const std::string &name : mFiles(0, 7))
        items.push_back({name, {}, {}});
    // Time passes while m2 and m5 are read: just under the bound, then to it.
    batch.files.afterOperation = [&batch](const std::string &line) {
        if (line == "open 1 Input in/m2.txt")
            batch.now += MostHeldTime - std::chrono::milliseconds(1);
        if (line == "open 1 Input in/m3.txt")
            batch.now += std::chrono::milliseconds(1);
        if (line == "open 1 Input in/m5.txt")
            batch.now += MostHeldTime - std::chrono::milliseconds(1);
    };
    std::vector<std::string> expected = groupSteps(mFiles(0, 4));
    const std::vector<std::string> second = groupSteps(mFiles(4, 7));
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(testing::firstDifference(batch.run(items), testing::join(expected, "\n")), "");
}

// A failure that names nothing, out of memory, is told naming its FILE, among the others' in
// one place; the FILEs around it are converted.
TEST(BatchRun, OutOfMemoryNamesItsFile)
{
    GroupedBatch batch;
    batch.files.folders = {{".", 1}, {"in", 2}};
    std::vector<BatchItem> items;
    for (const std::string &name : mFiles(0, 3))
        items.push_back({name, {}, {}});
    batch.files.afterOperation = [](const std::string &line) {
        // As its input is read, and as its output is opened.
        if (line == "open 1 Input in/m1.txt" || line == "open 3 Replace in/m2.txt.c")
            throw std::bad_alloc();
    };
    const std::string told = batch.run(items);
    EXPECT_EQ(testing::firstDifference(told,
                                       "hold 3 in/m0.txt.c\n"
                                       "place in/m0.txt.c\n"
                                       "unlock\n"
                                       "told in/m0.txt: 6 codes, 1 message\n"
                                       "told in/m1.txt failing: \"in/m1.txt\": out of memory\n"
                                       "told in/m2.txt failing: \"in/m2.txt\": out of memory"),
              "");
}

// A group ends at the first output after its codes have reached their bound, long before its
// outputs do: each file here gives 6 codes.
TEST(BatchRun, AGroupEndsWhereItsCodesReachTheirBound)
{
    GroupedBatch batch;
    batch.files.folders = {{".", 1}, {"in", 2}};
    std::vector<BatchItem> items;
    for (const std::string &name : mFiles(0, 5))
        items.push_back({name, {}, {}});
    std::vector<std::string> expected;
    for (const auto &group : {mFiles(0, 2), mFiles(2, 4), mFiles(4, 5)}) {
        const std::vector<std::string> steps = groupSteps(group);
        expected.insert(expected.end(), steps.begin(), steps.end());
    }
    EXPECT_EQ(testing::firstDifference(batch.run(items, 12), testing::join(expected, "\n")), "");
}

} // namespace
} // namespace varomel::conversion

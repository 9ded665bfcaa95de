// The program's own streams against what a call reads, on fake files whose descriptors are told
// which files they are: a FILE whose file is a stream fails in its turn, the list is not read.
#include "conversion/OwnStreams.h"
#include "tests/support/MemoryTextFiles.h"

#include <gtest/gtest.h>

namespace varomel::conversion {
namespace {

using testing::MemoryTextFiles;

std::vector<BatchItem> itemsOf(const std::vector<std::string> &inputs)
{
    std::vector<BatchItem> items;
    items.reserve(inputs.size());
    for (const std::string &input : inputs)
        items.push_back({input, {}, {}});
    return items;
}

// Each stream is compared with every input: the FILE that is one fails with the words of the
// first stream it is, the others are left to be converted, and an entry that fails already
// keeps its own failure.
TEST(OwnStreams, AFileThatIsAStreamFailsInItsTurn)
{
    const struct
    {
        std::map<int, std::string> descriptors;
        bool output;
        bool error;
        std::vector<std::string> failures; // of a.txt, b.txt, c.txt and an entry failing already
    } cases[] = {
        {{}, false, false, {"", "", "", "entry 4"}},
        {{{0, "a.txt"}}, false, false, {"", "", "", "entry 4"}},
        {{{1, "b.txt"}},
         true,
         false,
         {"", "cannot write standard output: it is the input \"b.txt\"", "", "entry 4"}},
        {{{2, "c.txt"}},
         false,
         true,
         {"", "", "cannot write standard error: it is the input \"c.txt\"", "entry 4"}},
        {{{1, "a.txt"}, {2, "a.txt"}},
         true,
         true,
         {"cannot write standard output: it is the input \"a.txt\"", "", "", "entry 4"}},
        {{{1, "other.txt"}, {2, "missing.txt"}}, false, false, {"", "", "", "entry 4"}},
    };
    for (const auto &c : cases) {
        MemoryTextFiles files;
        files.descriptorFiles = c.descriptors;
        std::vector<BatchItem> items = itemsOf({"a.txt", "b.txt", "c.txt", "missing.txt"});
        items[3].failure = "entry 4";
        const TakenStreams taken = streamsOfInputs(files, items);
        EXPECT_EQ(taken.output, c.output);
        EXPECT_EQ(taken.error, c.error);
        refuseStreamInputs(files, taken, items);
        for (size_t k = 0; k < items.size(); ++k)
            EXPECT_EQ(items[k].failure, c.failures[k]) << items[k].input();
    }
}

// Standard input, as a FILE or as the list, is named by its descriptor's name; a list whose file
// is a stream is said so, by its name or as standard input's.
TEST(OwnStreams, TheListAndStandardInputAreComparedToo)
{
    MemoryTextFiles files;
    files.descriptorFiles = {{1, "list"}, {2, "/proc/self/fd/0"}};
    EXPECT_EQ(listStreamFailure(files, "list"),
              "cannot write standard output: it is the list of names \"list\"");
    EXPECT_EQ(listStreamFailure(files, "-"),
              "cannot write standard error: it is the file of standard input, the list of names");
    EXPECT_EQ(listStreamFailure(files, "other"), "");
    std::vector<BatchItem> items = itemsOf({"-"});
    refuseStreamInputs(files, streamsOfInputs(files, items), items);
    EXPECT_EQ(items[0].failure, "cannot write standard error: it is the file of standard input");
}

} // namespace
} // namespace varomel::conversion

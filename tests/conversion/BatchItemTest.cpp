// An item of a batch holds its input's and its output's names in one piece of memory: whatever
// their lengths, and however often the output is given again, copied or moved, each reads back
// as given; a failure reads back as given, and an empty one is none.
#include "conversion/Batch.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace varomel::conversion {
namespace {

TEST(BatchItem, HoldsEachNameAsGivenWhateverTheirLengths)
{
    const auto name = [](char letter, size_t length) {
        std::string text;
        for (size_t k = 0; k < length; ++k)
            text += static_cast<char>(letter + k % 7);
        return text;
    };
    for (size_t inputLength = 0; inputLength <= 40; inputLength += 3) {
        for (size_t outputLength = 0; outputLength <= 90; outputLength += 5) {
            const std::string input = name('a', inputLength);
            const std::string output = name('m', outputLength);
            std::string trace = input;
            trace += " -> ";
            SCOPED_TRACE(trace + output);
            BatchItem item {input, {}, {}};
            EXPECT_EQ(item.input(), input);
            EXPECT_EQ(item.output(), "");
            item.setOutput(output);
            EXPECT_EQ(item.input(), input);
            EXPECT_EQ(item.output(), output);
            // Given again, shorter then longer than before.
            item.setOutput(output.substr(0, output.size() / 2));
            EXPECT_EQ(item.output(), output.substr(0, output.size() / 2));
            item.setOutput(output + output);
            EXPECT_EQ(item.input(), input);
            EXPECT_EQ(item.output(), output + output);
            item.outputFolder = 7;
            item.targetEnd = 1;
            item.belowEnd = 2;
            item.upToDate = true;
            const BatchItem copy = item;
            item.setOutput(output);
            EXPECT_EQ(copy.input(), input);
            EXPECT_EQ(copy.output(), output + output) << "a copy keeps names of its own";
            EXPECT_EQ(copy.outputFolder, 7u);
            EXPECT_EQ(copy.targetEnd, 1u);
            EXPECT_EQ(copy.belowEnd, 2u);
            EXPECT_TRUE(copy.upToDate);
            std::vector<BatchItem> items;
            items.push_back(std::move(item));
            EXPECT_EQ(items[0].input(), input);
            EXPECT_EQ(items[0].output(), output);
            const BatchItem given {input, output, {}};
            EXPECT_EQ(given.input(), input);
            EXPECT_EQ(given.output(), output);
        }
    }
}

TEST(BatchItem, KeepsItsFailureApart)
{
    BatchItem item {"a.txt", {}, {}};
    EXPECT_TRUE(item.failure.empty());
    EXPECT_EQ(item.failure, "");
    item.failure = std::string();
    EXPECT_TRUE(item.failure.empty()) << "an empty text is no failure";
    item.failure = "list, entry 3: an empty file name";
    EXPECT_FALSE(item.failure.empty());
    const BatchItem copy = item;
    item.failure = "another";
    EXPECT_EQ(copy.failure, "list, entry 3: an empty file name");
    EXPECT_EQ(item.failure.text(), "another");
    const std::string told = copy.failure;
    EXPECT_EQ(told, "list, entry 3: an empty file name");
}

} // namespace
} // namespace varomel::conversion

// The tests' own comparison of long texts: it must find the first line that differs, and say
// so in a few words, however long the texts.
#include "tests/support/TestTexts.h"

#include <gtest/gtest.h>

namespace varomel {
namespace {

TEST(FirstDifference, NamesTheFirstLineThatDiffers)
{
    struct Case
    {
        std::string actual;
        std::string expected;
        std::string difference;
    };
    const std::string many = testing::repeated("010\n", 300000);
    const Case cases[] = {
        {"X\n010\n", "X\n010\n", ""},
        {"", "", ""},
        {"X\n011\n010\n", "X\n010\n010\n", "line 2: \"011\" where \"010\" was expected"},
        {"X\n", "X\n010\n", "line 2 is missing: the text ends before it"},
        {"X\n010\n", "X\n", "line 2 was not expected: the expected text ends before it"},
        {"X\n\n", "X\n", "line 2 was not expected: the expected text ends before it"},
        {"X\n010", "X\n010\n", "its last line has no line end"},
        {"X\n010\n", "X\n010", "it ends with a line end, which was not expected"},
        {"a\"\\\x01\xff\n", "b\n", "line 1: \"a\\x22\\x5c\\x01\\xff\" where \"b\" was expected"},
        {std::string(70, 'a') + "\n", "b\n",
         "line 1: \"" + std::string(60, 'a') + "\"... where \"b\" was expected"},
        // Texts far too long for a difference set out line by line.
        {many + "X\n", many + "010\n", "line 300001: \"X\" where \"010\" was expected"},
        {many, many + "010\n", "line 300001 is missing: the text ends before it"},
    };
    for (const Case &row : cases) {
        EXPECT_EQ(testing::firstDifference(row.actual, row.expected), row.difference)
            << row.actual.substr(0, 20);
    }
}

} // namespace
} // namespace varomel

// The code table, pair by pair.
#include "conversion/DigitPairCodes.h"
#include "tests/support/TestTexts.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace varomel::conversion {
namespace {

// Checks the digit pair codes from two sides. Lists of PairCase rows, some with a code and some
// without, each go through CodeForPair in one parameterized test, while a separate test reads the
// rows of DigitPairCodes directly.
struct PairCase
{
    // The current digit comes first and the one before it second, so {u"1", u"0", u"010"} says
    // that 1 after 0 gives 010.
    const char16_t *current;
    const char16_t *previous;
    // "X" is the expected result for a pair without a code.
    const char16_t *code;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PairCase; without it a failing parameter would be shown as raw bytes.
void PrintTo(const PairCase &testCase, std::ostream *out)
{
    *out << '(' << testing::utf8(testCase.current) << ", " << testing::utf8(testCase.previous)
         << ')';
}

class CodeForPairTest : public ::testing::TestWithParam<PairCase>
{
};

TEST_P(CodeForPairTest, GivesTheCodeOfThePair)
{
    const PairCase &pair = GetParam();
    // The view has the expected code compared by its characters, not by its address.
    EXPECT_EQ(CodeForPair(pair.current, pair.previous), std::u16string_view(pair.code))
        << "current " << testing::utf8(pair.current) << ", previous "
        << testing::utf8(pair.previous);
}

// Laid out by the previous digit: a pair is ordered, and "0" after "0" has no code.
INSTANTIATE_TEST_SUITE_P(
    AllDigitPairs, CodeForPairTest,
    ::testing::Values(PairCase {u"0", u"0", u"X"}, PairCase {u"1", u"0", u"010"},
                      PairCase {u"2", u"0", u"110"}, PairCase {u"0", u"1", u"001"},
                      PairCase {u"1", u"1", u"000"}, PairCase {u"2", u"1", u"011"},
                      PairCase {u"0", u"2", u"101"}, PairCase {u"1", u"2", u"100"},
                      PairCase {u"2", u"2", u"111"}));

// Only exactly one digit matches: no trimming, no longer texts, nothing else.
INSTANTIATE_TEST_SUITE_P(NoCode, CodeForPairTest,
                         ::testing::Values(PairCase {u"1", u"X", u"X"}, PairCase {u"a", u"1", u"X"},
                                           PairCase {u"1", u"a", u"X"}, PairCase {u"", u"1", u"X"},
                                           PairCase {u"1", u"", u"X"}, PairCase {u"01", u"1", u"X"},
                                           PairCase {u" 1", u"1", u"X"},
                                           PairCase {u"1", u"1 ", u"X"},
                                           PairCase {u"\uff11", u"1", u"X"},
                                           PairCase {u"3", u"2", u"X"},
                                           PairCase {u"2", u"/", u"X"}));

TEST(DigitPairCodes, EachCodeOfThreeBitsOccursOnce)
{
    std::vector<std::string> codes;
    codes.reserve(std::size(DigitPairCodes));
    for (const DigitPairCode &row : DigitPairCodes)
        codes.push_back(testing::utf8(row.code));
    // Sorting makes the order of the rows irrelevant, while a repeated, missing or extra code
    // still changes the list: a row with "X" for 0 after 0 would make a ninth entry.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes,
              std::vector<std::string>({"000", "001", "010", "011", "100", "101", "110", "111"}));
}

} // namespace
} // namespace varomel::conversion

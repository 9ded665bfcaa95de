// Counting and splitting texts into characters.
#include "runtime/text/Texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varomel::runtime {
namespace {

// Checks that characters are counted and split by code point: a surrogate pair stays together, so
// four code units here make three characters.
TEST(Texts, CharactersOutsideTheBasicPlaneCountOnce)
{
    const std::u16string text = u"0\U0001F600a";
    EXPECT_EQ(characterCount(text), 3);
    std::vector<std::u16string> characters;
    forEachCharacter(text, [&](std::u16string_view c) { characters.emplace_back(c); });
    EXPECT_EQ(characters, std::vector<std::u16string>({u"0", u"\U0001F600", u"a"}));
}

// A high surrogate followed by '1' forms no pair, so it must not swallow the digit.
TEST(Texts, ALoneSurrogateIsACharacterOfItsOwn)
{
    const std::u16string text = {char16_t(0xD800), u'1'};
    EXPECT_EQ(characterCount(text), 2);
}

} // namespace
} // namespace varomel::runtime

// Counting and splitting texts into characters.
#include "runtime/text/Texts.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/QtTexts.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace varomel::runtime {
namespace {

TEST(Texts, CharactersOutsideTheBasicPlaneCountOnce)
{
    const QString text = QStringLiteral("0\U0001F600a");
    EXPECT_EQ(characterCount(testing::toView(text)), 3);
    QStringList characters;
    forEachCharacter(testing::toView(text),
                     [&](std::u16string_view c) { characters.append(testing::toQString(c)); });
    EXPECT_EQ(characters, QStringList({"0", QStringLiteral("\U0001F600"), "a"}));
}

TEST(Texts, ALoneSurrogateIsACharacterOfItsOwn)
{
    const QString text = QString(QChar(0xD800)) + QLatin1Char('1');
    EXPECT_EQ(characterCount(testing::toView(text)), 2);
}

} // namespace
} // namespace varomel::runtime

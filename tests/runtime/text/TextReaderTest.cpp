// The item read and the line read: how a file is divided and decoded.
#include "runtime/text/TextReader.h"
#include "runtime/RuntimeError.h"
#include "tests/support/CaseNames.h"
#include "tests/support/FailureOf.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/QtTexts.h"
#include "tests/support/RunInvariants.h"

#include <QRandomGenerator>
#include <QStringList>

#include <gtest/gtest.h>

namespace varomel::runtime {
namespace {

QStringList readAllItems(const QByteArray &bytes, qsizetype maxLength = 1000)
{
    MemorySource source(std::string_view(bytes.constData(), size_t(bytes.size())));
    TextReader reader(source, "\"in.txt\"");
    QStringList items;
    while (!reader.atEnd())
        items.append(testing::toQString(reader.readItem(maxLength)));
    return items;
}

struct ItemCase
{
    const char *name;
    QByteArray bytes;
    QStringList items;
};

using testing::PrintTo;

class ItemReadTest : public ::testing::TestWithParam<ItemCase>
{
};

TEST_P(ItemReadTest, DividesTheFileIntoItems)
{
    EXPECT_EQ(readAllItems(GetParam().bytes), GetParam().items);
}

const QString Replacement(QChar::ReplacementCharacter);

INSTANTIATE_TEST_SUITE_P(
    Items, ItemReadTest,
    ::testing::Values(
        ItemCase {"empty_file", "", {}}, ItemCase {"one_line_with_end", "0120\n", {"0120"}},
        ItemCase {"one_line_without_end", "0120", {"0120"}},
        ItemCase {"lines", "0120\n21\n", {"0120", "21"}},
        ItemCase {"crlf_line_ends", "01\r\n2\r\n", {"01", "2"}},
        ItemCase {"lone_cr_line_ends", "01\r2\r", {"01", "2"}},
        ItemCase {"commas", "01,2,,1\n", {"01", "2", "", "1"}},
        ItemCase {"comma_before_line_end", "01,\n2", {"01", "", "2"}},
        ItemCase {"comma_at_end_of_file", "01,", {"01", ""}},
        ItemCase {"empty_line", "01\n\n2\n", {"01", "", "2"}},
        ItemCase {"only_a_line_end", "\n", {""}},
        ItemCase {"blanks_around_items", " \t0 1\t , 2 \n", {"0 1", "2"}},
        ItemCase {"line_of_blanks", "1\n  \t\n2", {"1", "", "2"}},
        ItemCase {"quoted_item", "\" 0,1 \",2\n", {" 0,1 ", "2"}},
        ItemCase {"text_after_closing_quote", "\"01\"xy, 2\n", {"01", "2"}},
        ItemCase {"unclosed_quote_ends_at_line_end", "\"01\n2", {"01", "2"}},
        ItemCase {"quote_inside_item", "0\"1\n", {"0\"1"}},
        ItemCase {"utf8_bom",
                  "\xEF\xBB\xBF"
                  "01\n",
                  {"01"}},
        ItemCase {"utf16le",
                  QByteArray("\xFF\xFE"
                             "0\0"
                             "1\0"
                             "\n\0"
                             "2\0",
                             10),
                  {"01", "2"}},
        ItemCase {"utf16be",
                  QByteArray("\xFE\xFF\0"
                             "0\0"
                             "1\0"
                             "\n\0"
                             "2",
                             10),
                  {"01", "2"}},
        ItemCase {"invalid_utf8",
                  "0\xFF"
                  "1\n",
                  {"0" + Replacement + "1"}},
        ItemCase {"truncated_utf8_at_end", "01\xE2\x82", {"01" + Replacement + Replacement}},
        ItemCase {"nul_bytes",
                  QByteArray("0\0"
                             "1",
                             3),
                  {QString("0") + QChar(0) + "1"}}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST(ItemRead, ALongItemIsCutJustPastTheLimit)
{
    EXPECT_EQ(readAllItems("0123456789\n", 10), QStringList({"0123456789"}));
    EXPECT_EQ(readAllItems("01234567890123\n", 10).first(), QStringLiteral("01234567890"));
    // Blanks count as soon as something follows them; blanks that end the item do not.
    EXPECT_EQ(readAllItems("1" + QByteArray(50, ' ') + "\n2", 10), QStringList({"1", "2"}));
    EXPECT_EQ(readAllItems("1" + QByteArray(50, ' ') + "2", 10).first().size(), 11);
    // A character of two code units counts once.
    EXPECT_EQ(readAllItems("\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 2).first().size(), 4);
}

TEST(ItemRead, ReadsAcrossThePiecesItDecodes)
{
    // Long enough to be decoded in several pieces, with a character split between two.
    QByteArray bytes(ReadPieceSize - 1, '1');
    bytes += "\xC3\xA9" + QByteArray(10, '2') + "\n3";
    const QStringList items = readAllItems(bytes, 200000);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].size(), ReadPieceSize - 1 + 1 + 10);
    EXPECT_EQ(items[0][ReadPieceSize - 1], QChar(0xE9));
    EXPECT_EQ(items[1], QStringLiteral("3"));
}

// Bytes that a piece edge may cut: invalid bytes, sequences cut short, overlong or encoding a
// surrogate, whole sequences of every length, and a separator of two characters.
const QByteArray Awkward[]
    = {"\xFF",         "\x80",     "\xE2\x82",     "\xE2\x82\xAC", "\xC3\xA9", "\xF0\x9F\x98\x80",
       "\xF0\x9F\x98", "\xC0\xAF", "\xED\xA0\x80", "\r\n",         "\"",       " "};

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.left(80).toHex(' '));
}

TEST(ItemRead, GivesTheReadmesItemsWhateverThePieceSize)
{
    // Short inputs put every byte near the edge of some small piece.
    QRandomGenerator random(20261218);
    const QByteArray plain[] = {"0", "1", "2", "a", ",", "\n", "\r", "\t"};
    for (int round = 0; round < 3000; ++round) {
        QByteArray input = round % 5 == 0 ? QByteArray("\xFF\xFE") : QByteArray();
        const int parts = static_cast<int>(random.bounded(24));
        for (int part = 0; part < parts; ++part) {
            input += random.bounded(2) == 0 ? plain[random.bounded(8)]
                                            : Awkward[random.bounded(int(std::size(Awkward)))];
        }
        ASSERT_EQ(testing::checkItemRead(input), QString()) << hex(input).toStdString();
    }
    // Long ones put each awkward sequence across the edges of the larger pieces.
    for (const qsizetype edge : {qsizetype(4096), qsizetype(ReadPieceSize)}) {
        for (qsizetype offset = -4; offset <= 3; ++offset) {
            for (const QByteArray &bytes : Awkward) {
                const QByteArray input
                    = QByteArray("12,").repeated(edge / 3 + 1).left(edge + offset) + bytes
                    + "1,\n2";
                ASSERT_EQ(testing::checkItemRead(input), QString())
                    << "at " << edge + offset << ": " << hex(bytes).toStdString();
            }
        }
    }
}

TEST(LineRead, GivesBackEachLineAsItWasWritten)
{
    MemorySource source("0\n,\n\"\n \n\xF0\x9F\x98\x80\n");
    TextReader reader(source, "\"Convert.txt\"");
    QStringList lines;
    for (int i = 0; i < 5; ++i)
        lines.append(testing::toQString(reader.readLine(1)));
    EXPECT_EQ(lines, QStringList({"0", ",", "\"", " ", QStringLiteral("\U0001F600")}));
    EXPECT_TRUE(reader.atEnd());
    EXPECT_TRUE(testing::failureOf([&] {
                    reader.readLine(1);
                }).startsWith(QStringLiteral("cannot read \"Convert.txt\": ")))
        << "a read past the end must fail";
}

} // namespace
} // namespace varomel::runtime

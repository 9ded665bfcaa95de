// Lines written as UTF-8 with line feeds, read back by the reader as they were written.
#include "runtime/text/TextWriter.h"
#include "runtime/text/TextReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varomel::runtime {
namespace {

std::string written(const std::vector<std::u16string> &lines)
{
    TextWriter writer;
    std::string bytes;
    for (const std::u16string &line : lines) {
        writer.writeLine(line);
        if (writer.full()) {
            bytes += writer.pending();
            writer.clear();
        }
    }
    return bytes += writer.pending();
}

TEST(TextWriter, WritesUtf8WithLineFeeds)
{
    const struct
    {
        const char *name;
        std::vector<std::u16string> lines;
        std::string bytes;
    } rows[] = {
        {"digits", {u"0", u"1", u"2"}, "0\n1\n2\n"},
        {"codes", {u"X", u"010"}, "X\n010\n"},
        {"two and four bytes", {u"\u00e9", u"\U0001F600"}, "\xC3\xA9\n\xF0\x9F\x98\x80\n"},
        {"a lone surrogate", {std::u16string(1, char16_t(0xD800))}, "\xEF\xBF\xBD\n"},
        {"an empty line", {u""}, "\n"},
        {"a mark first", {u"\ufeff", u"\ufeff"}, "\xEF\xBB\xBF\xEF\xBB\xBF\n\xEF\xBB\xBF\n"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(written(row.lines), row.bytes) << row.name;
}

// Whatever a line holds, also past a piece of output, it reads back as it was written: a
// byte-order mark at the start is the reader's only where the writer put one of its own.
TEST(TextWriter, EveryLineReadsBackAsItWasWritten)
{
    std::vector<std::u16string> lines
        = {u"\ufeff", u"0", u"\ufeff", u",", u"\"", u" x ", u"\U00010000"};
    for (int i = 0; i < 30000; ++i)
        lines.emplace_back(i % 7 == 0 ? u"\u00e9\U0001F600" : u"012");
    const std::string bytes = written(lines);
    ASSERT_GT(bytes.size(), TextWriter::PieceSize);
    MemorySource source(bytes);
    TextReader reader(source, "\"Convert.txt\"");
    for (size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(std::u16string(reader.readLine(100)), lines[i]) << "line " << i + 1;
    EXPECT_TRUE(reader.atEnd());
}

} // namespace
} // namespace varomel::runtime

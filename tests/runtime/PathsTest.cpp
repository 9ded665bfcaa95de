// How a message shows a path, and the parts of one.
#include "runtime/Paths.h"

#include <gtest/gtest.h>

namespace varomel::runtime {
namespace {

// Every byte of a name reaches the message: UTF-8 as text, and every other byte and every
// control character as \xHH, so that nothing is lost or breaks the line.
TEST(Paths, AShownPathKeepsEveryByteAndBreaksNoLine)
{
    const struct
    {
        std::string_view path;
        const char *shown;
    } rows[] = {
        {"in.txt", "in.txt"},
        {"my files/\xC3\xA9t\xC3\xA9.txt", "my files/\xC3\xA9t\xC3\xA9.txt"},
        {"a\nb", "a\\x0Ab"},
        {"a\tb\x1B[31m", "a\\x09b\\x1B[31m"},
        {"del\x7F", "del\\x7F"},
        {"d\xFF/in.txt", "d\\xFF/in.txt"},
        {"cut\xE2\x82", "cut\\xE2\\x82"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {std::string_view("nul\0.txt", 8), "nul\\x00.txt"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(shownPath(row.path), row.shown) << row.shown;
    EXPECT_EQ(quotedPath("a b"), "\"a b\"");
}

TEST(Paths, TheFolderAndTheLastPartOfAPath)
{
    const struct
    {
        const char *path;
        const char *folder;
        const char *name;
    } rows[] = {
        {"in.txt", ".", "in.txt"},
        {"/in.txt", "/", "in.txt"},
        {"a/b/in.txt", "a/b", "in.txt"},
        {"/a/", "/a", ""},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(directoryOf(row.path), row.folder) << row.path;
        EXPECT_EQ(nameOf(row.path), row.name) << row.path;
    }
}

} // namespace
} // namespace varomel::runtime

// The words of a run's outcome: the README's own examples, said exactly, and what the converter's
// note, --strict's failure and the window's box say of one outcome.
#include "conversion/RunWords.h"

#include <gtest/gtest.h>

namespace varomel::conversion {
namespace {

// Compares finished sentences with literals character by character, so a changed space, quote or
// plural fails here. The second test fixes no whole sentence: it cuts the frames off the note and
// the failure and compares what remains, which lets it run over many inputs and lines.
TEST(RunWords, SayTheReadmesExamplesExactly)
{
    struct Case
    {
        const char *name;
        std::string words;
        std::string readme;
    };
    // The two box rows take their line from different arguments: the empty item's is the third, 2,
    // while the item limit's is the fourth, MaxIndex + 1, shown as 250001.
    const Case cases[] = {
        {"completion", completionText("Varomel.txt"), "  Converted text saved in Varomel.txt   "},
        {"completion_with_-o", completionText("out.txt"), "  Converted text saved in out.txt   "},
        {"note", unreadNote("in.txt", ReadingStop::EmptyItem, 3),
         "note: \"in.txt\": the coding stopped at the empty item on line 3; the rest of the file "
         "was not read"},
        {"strict", unreadFailure("a.txt", ReadingStop::EmptyItem, 2).message(),
         "\"a.txt\": the coding stopped at the empty item on line 2; nothing was written"},
        {"verbose", codesLine("a.txt", "out/a.txt", 1200),
         "\"a.txt\" -> \"out/a.txt\": 1200 codes"},
        {"verbose_one_code", codesLine("a.txt", "out/a.txt", 1),
         "\"a.txt\" -> \"out/a.txt\": 1 code"},
        {"window_empty_item", windowUnreadNote("/home/me/cut.txt", ReadingStop::EmptyItem, 2, 0),
         "The coding stopped at the empty item on line 2 of \"/home/me/cut.txt\"; the rest of the "
         "file was not converted."},
        {"window_item_limit",
         windowUnreadNote("/home/me/big.txt", ReadingStop::ItemLimit, MaxIndex, MaxIndex + 1),
         "Only the first 250000 items of \"/home/me/big.txt\" were converted; the rest, from "
         "line 250001 on, was not."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.words, c.readme) << c.name;
}

// "--strict makes what a note reports a failure": both say the same of the same input, the
// window's box names that input and line too, and a file read to its end gets no words at all.
TEST(RunWords, TheNoteTheFailureAndTheBoxTellOneOutcomeAlike)
{
    // Besides a plain name, these cover the stream's name, a space, bytes that are not UTF-8, and
    // quotes, since all three texts must show an awkward name alike.
    const std::string inputs[]
        = {"in.txt", StreamName, "dir/a b.txt", "\xff\xfe.txt", "it's \"q\".txt"};
    const std::ptrdiff_t lines[] = {1, 2, 10, 99999, MaxIndex};
    const std::string noteEnd = "; the rest of the file was not read";
    const std::string failureEnd = "; nothing was written";
    for (const std::string &input : inputs) {
        for (const std::ptrdiff_t line : lines) {
            SCOPED_TRACE(input + ", line " + std::to_string(line));
            EXPECT_EQ(unreadNote(input, ReadingStop::EndOfFile, line), "");
            EXPECT_EQ(windowUnreadNote(input, ReadingStop::EndOfFile, line, 0), "");
            for (const ReadingStop stop : {ReadingStop::EmptyItem, ReadingStop::ItemLimit}) {
                const std::string note = unreadNote(input, stop, line);
                const std::string failure = unreadFailure(input, stop, line).message();
                // Fatal, because the cutting below relies on both frames being there: on a shorter
                // string the size subtraction would wrap round, or substr would throw.
                ASSERT_TRUE(note.starts_with("note: ") && note.ends_with(noteEnd)) << note;
                ASSERT_TRUE(failure.ends_with(failureEnd)) << failure;
                EXPECT_EQ(note.substr(6, note.size() - 6 - noteEnd.size()),
                          failure.substr(0, failure.size() - failureEnd.size()));
                EXPECT_TRUE(failure.starts_with(shownInput(input) + ": ")) << failure;
                EXPECT_NE(failure.find("line " + std::to_string(line)), std::string::npos)
                    << failure;
                // The line is passed twice so that either kind of stop, whichever argument it
                // words, must show this same number.
                const std::string box = windowUnreadNote(input, stop, line, line);
                EXPECT_NE(box.find(" of " + shownInput(input)), std::string::npos) << box;
                EXPECT_NE(box.find("line " + std::to_string(line)), std::string::npos) << box;
            }
        }
    }
}

} // namespace
} // namespace varomel::conversion

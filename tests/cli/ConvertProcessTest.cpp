// varomel-convert as a process: what it prints where, and its exit status.
#include "tests/cli/Converter.h"
#include "tests/support/CaseNames.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestTexts.h"

#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace varomel {
namespace {

using testing::PrintTo;
using testing::TempDir;

using testing::Outcome;

// The converter in the folder, with the words, what standard input holds, and where standard
// output goes when it is not kept.
Outcome runConvert(const TempDir &dir, const std::vector<std::string> &arguments,
                   const std::string &input = {}, const std::string &outputFile = {})
{
    // The input is handed over even when it is empty, so a run that gives none reads an empty
    // standard input instead of having none set up for it.
    Outcome outcome = testing::runConverter({.cwd = dir.path(),
                                             .arguments = arguments,
                                             .standardInput = input,
                                             .standardOutputFile = outputFile});
    // A check that ends the function at once needs a void function in GoogleTest, and this one
    // returns the outcome. So a run that did not finish is recorded as a failure here, and the
    // caller goes on to compare what there is.
    EXPECT_TRUE(outcome.finished);
    return outcome;
}

// The six digits of the two lines give the X line and five codes. The pair 12 alone, as in the
// stops.txt of the table below, gives X and the one code 011, which is the second code here.
TEST(ConvertProcess, ConvertsTheExampleIntoTheCurrentDirectory)
{
    TempDir dir;
    // The space in the name shows that an argument reaches the program as one word; split at the
    // space, it would be two FILEs and a usage error.
    dir.write("my input.txt", "0120\n21\n");
    const Outcome outcome = runConvert(dir, {"my input.txt"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, std::string("  Converted text saved in Varomel.txt   \n"));
    EXPECT_EQ(outcome.err, std::string());
    EXPECT_EQ(dir.read("Varomel.txt"), std::string("X\n010\n011\n101\n110\n100\n"));
    // The comparison is of whole lists in order, so a work file left behind would fail it. The
    // capital V sorts before the small m.
    EXPECT_EQ(dir.entries(), std::vector<std::string>({"Varomel.txt", "my input.txt"}));
}

// One row of the table below. The rows fill the members by position, so a new member belongs at
// the end with a default, and a row that sets a late member has to spell out the ones before it,
// as the help rows do with {} for left and input.
struct ArgumentsCase
{
    // Becomes the last part of the test's name, so GoogleTest needs it unique among the rows and
    // made of letters, digits and underscores.
    const char *name;
    std::vector<std::string> arguments;
    // In the rows, 0 stands for a run that did its work, 1 for a file that could not be read or
    // written as asked, and 2 for a wrong command line.
    int status;
    const char *out; // standard output, exactly
    const char *err; // standard error starts with this
    std::vector<std::string> left
        = {}; // what the current directory holds afterwards, besides the inputs
    std::string input = {}; // standard input
    bool outStartsOnly = false; // standard output only starts with out (the help)
};

// Holds no state: it ties the rows to the test, which makes a new folder for each row, so no row
// sees another's output.
class ConvertArguments : public ::testing::TestWithParam<ArgumentsCase>
{
};

// What in.txt holds once converted, for the rows that send the codes to standard output.
const char *const Codes = "X\n010\n011\n101\n110\n100\n";

TEST_P(ConvertArguments, ExitsWithItsStatusAndPrintsOnTheRightStream)
{
    TempDir dir;
    // A name that starts with a dash would be read as options, so the rows reach this file through
    // "--".
    dir.write("-dash.txt", "12");
    // The empty second line ends the coding: 12 gives X and 011, and the 21 after it is not read.
    // Rows use it to bring out the note, or to show that -q silences it.
    dir.write("stops.txt", "12\n\n21\n");
    dir.write("in.txt", "0120\n21\n");
    // Listed before the run, so that taking these names from the later list leaves what the run
    // itself made.
    const std::vector<std::string> inputs = dir.entries();
    const ArgumentsCase &c = GetParam();
    // The names bind to the members of Outcome by position, so their order has to follow its
    // declaration. Whether the run finished was checked in runConvert already.
    const auto [finished, status, out, err] = runConvert(dir, c.arguments, c.input);
    EXPECT_EQ(status, c.status);
    if (c.outStartsOnly)
        EXPECT_TRUE(out.starts_with(c.out)) << out;
    else
        EXPECT_EQ(out, std::string(c.out));
    EXPECT_TRUE(err.starts_with(c.err)) << err;
    // Any text starts with an empty string, so the check above says nothing for a row that expects
    // silence; for those, standard error has to be empty.
    if (*c.err == '\0') {
        EXPECT_EQ(err, std::string());
    }
    std::vector<std::string> left = dir.entries();
    for (const std::string &name : inputs)
        std::erase(left, name);
    EXPECT_EQ(left, c.left);
}

// What a successful run adds to the folder: the default output here, or the file that -o names in
// the next constant.
const std::vector<std::string> Result {"Varomel.txt"};
const std::vector<std::string> Output {"out.txt"};
// The spaces at both ends belong to the message. Standard output is compared exactly in the rows
// that use this, so a changed space fails them.
const char *const Saved = "  Converted text saved in Varomel.txt   \n";
const char *const SavedOut = "  Converted text saved in out.txt   \n";

// Members that a row leaves out keep their defaults: nothing new in the folder, empty standard
// input, exact standard output. The UTF-16 row holds a two-byte mark and seven characters of two
// bytes, 2 + 7 * 2 = 16, and passes that length because a plain C string would end at the first
// zero byte. Its pieces are separate literals because "\0" followed directly by a digit such as 1
// would be read as one octal escape. The function at the end takes each test's name from its row.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ConvertArguments,
    ::testing::Values(
        ArgumentsCase {"help",
                       {"--help"},
                       0,
                       "Usage: varomel-convert [OPTION]... FILE...\n",
                       "",
                       {},
                       {},
                       true},
        ArgumentsCase {"help_abbreviated",
                       {"--he"},
                       0,
                       "Usage: varomel-convert [OPTION]... FILE...\n",
                       "",
                       {},
                       {},
                       true},
        ArgumentsCase {"help_shortest",
                       {"--h"},
                       0,
                       "Usage: varomel-convert [OPTION]... FILE...\n",
                       "",
                       {},
                       {},
                       true},
        ArgumentsCase {
            "quiet_leaves_out_the_message_and_the_note", {"-q", "stops.txt"}, 0, "", "", Result},
        ArgumentsCase {"quiet_abbreviated", {"--qu", "stops.txt"}, 0, "", "", Result},
        ArgumentsCase {"quiet_output", {"-q", "-o", "out.txt", "stops.txt"}, 0, "", "", Output},
        ArgumentsCase {"quiet_filter_prints_only_the_codes",
                       {"-q", "-o", "-", "-"},
                       0,
                       "X\n011\n",
                       "",
                       {},
                       "12\n\n21\n"},
        ArgumentsCase {"note_after_the_completion_message",
                       {"stops.txt"},
                       0,
                       Saved,
                       "varomel-convert: note: \"stops.txt\": the coding stopped at the empty "
                       "item on line 2; the rest of the file was not read\n",
                       Result},
        ArgumentsCase {"codes_to_standard_error_then_the_note",
                       {"-o", "/dev/stderr", "stops.txt"},
                       0,
                       "",
                       "X\n011\nvaromel-convert: note: \"stops.txt\": the coding stopped at the "
                       "empty item on line 2; the rest of the file was not read\n"},
        ArgumentsCase {"version",
                       {"--version"},
                       0,
                       "varomel-convert (Varomel) " VAROMEL_VERSION "\nCopyright (C) 2026 ",
                       "",
                       {},
                       {},
                       true},
        ArgumentsCase {"version_shortest",
                       {"--vers"},
                       0,
                       "varomel-convert (Varomel) " VAROMEL_VERSION "\nCopyright (C) 2026 ",
                       "",
                       {},
                       {},
                       true},
        ArgumentsCase {"missing_operand",
                       {},
                       2,
                       "",
                       "varomel-convert: missing FILE (use '-' to read standard input)\nTry "},
        ArgumentsCase {"two_operands",
                       {"a", "b"},
                       2,
                       "",
                       "varomel-convert: several FILEs need -t DIR or --suffix=SUFFIX to name "
                       "their outputs\nTry 'varomel-convert --help'"},
        ArgumentsCase {"ambiguous_abbreviation",
                       {"--v", "in.txt"},
                       2,
                       "",
                       "varomel-convert: option '--v' is ambiguous; possibilities: '--verbose' "
                       "'--version'\nTry 'varomel-convert --help'"},
        ArgumentsCase {"unknown_option",
                       {"--fast"},
                       2,
                       "",
                       "varomel-convert: unrecognized option '--fast'\nTry "},
        ArgumentsCase {"unknown_short_option",
                       {"-x", "in.txt"},
                       2,
                       "",
                       "varomel-convert: invalid option -- 'x'\nTry "},
        ArgumentsCase {"unknown_option_shown_escaped",
                       {"--f\xC3\xA4st\x1B"},
                       2,
                       "",
                       "varomel-convert: unrecognized option '--f\xC3\xA4st\\x1B'\n"},
        ArgumentsCase {"ambiguous_or_needing_an_argument",
                       {"in.txt", "-o"},
                       2,
                       "",
                       "varomel-convert: option requires an argument -- 'o'\nTry "},
        ArgumentsCase {"empty_path", {""}, 2, "", "varomel-convert: empty file name\nTry "},
        ArgumentsCase {"long_option_needing_an_argument",
                       {"in.txt", "--outp"},
                       2,
                       "",
                       "varomel-convert: option '--outp' requires an argument\nTry "},
        ArgumentsCase {"long_option_given_an_argument",
                       {"--qu=yes", "in.txt"},
                       2,
                       "",
                       "varomel-convert: option '--qu' doesn't allow an argument\nTry "},
        ArgumentsCase {
            "empty_output", {"-o", "", "in.txt"}, 2, "", "varomel-convert: empty file name\nTry "},
        ArgumentsCase {"missing_file",
                       {"missing.txt"},
                       1,
                       "",
                       "varomel-convert: cannot open \"missing.txt\": No such file or "
                       "directory\n"},
        ArgumentsCase {
            "directory", {"."}, 1, "", "varomel-convert: cannot open \".\": it is a directory\n"},
        ArgumentsCase {"dash_name_after_double_dash", {"--", "-dash.txt"}, 0, Saved, "", Result},
        // The filter: nothing in the current directory but the output named.
        ArgumentsCase {"output_bundled", {"-qo", "out.txt", "stops.txt"}, 0, "", "", Output},
        ArgumentsCase {"output_attached", {"-oout.txt", "in.txt"}, 0, SavedOut, "", Output},
        ArgumentsCase {"output_long", {"--output", "out.txt", "in.txt"}, 0, SavedOut, "", Output},
        ArgumentsCase {
            "output_long_with_equals", {"in.txt", "--output=out.txt"}, 0, SavedOut, "", Output},
        ArgumentsCase {"output_abbreviated", {"--out=out.txt", "in.txt"}, 0, SavedOut, "", Output},
        ArgumentsCase {"output_after_double_dash",
                       {"-o", "out.txt", "--", "-dash.txt"},
                       0,
                       SavedOut,
                       "",
                       Output},
        ArgumentsCase {"standard_output", {"-o", "-", "in.txt"}, 0, Codes, ""},
        ArgumentsCase {"standard_input", {"-"}, 0, Saved, "", Result, "0120\n21\n"},
        ArgumentsCase {"standard_input_and_output", {"-o-", "-"}, 0, Codes, "", {}, "0120\n21\n"},
        ArgumentsCase {"standard_input_utf16",
                       {"-o-", "-"},
                       0,
                       Codes,
                       "",
                       {},
                       std::string("\xFF\xFE"
                                   "0\0"
                                   "1\0"
                                   "2\0"
                                   "0\0"
                                   "\n\0"
                                   "2\0"
                                   "1\0",
                                   16)},
        ArgumentsCase {"standard_input_note",
                       {"-o", "-", "-"},
                       0,
                       "X\n011\n",
                       "varomel-convert: note: standard input: the coding stopped at the empty "
                       "item on line 2;",
                       {},
                       "12\n\n21\n"},
        ArgumentsCase {"output_a_folder",
                       {"-o", ".", "in.txt"},
                       1,
                       "",
                       "varomel-convert: cannot create \".\": it is a directory\n"},
        ArgumentsCase {"output_the_input_itself",
                       {"-o", "in.txt", "in.txt"},
                       1,
                       "",
                       "varomel-convert: cannot convert \"in.txt\": it is the output file "
                       "\"in.txt\", which the conversion replaces\n"},
        ArgumentsCase {"output_the_input_spelled_otherwise",
                       {"-o", "./in.txt", "in.txt"},
                       1,
                       "",
                       "varomel-convert: cannot convert \"in.txt\": it is the output file "
                       "\"./in.txt\", which the conversion replaces\n"}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// A pseudo-terminal, whose other end a program can open as its standard input.
class PseudoTerminal
{
public:
    // O_NOCTTY keeps the terminal from becoming the test's own controlling terminal, and O_CLOEXEC
    // keeps this end out of the programs the test starts. A failure is not reported from here; it
    // shows as an empty name.
    PseudoTerminal()
        : m_fd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        // ptsname_r writes into a buffer of the caller's and fails when the name does not fit,
        // which leaves the name empty like any other failure.
        std::array<char, 128> name {};
        // The order matters: the other end can be opened only after grantpt and unlockpt have
        // succeeded, so the name is asked for last and is never given out for a terminal that is
        // still locked.
        if (m_fd >= 0 && ::grantpt(m_fd) == 0 && ::unlockpt(m_fd) == 0
            && ::ptsname_r(m_fd, name.data(), name.size()) == 0)
            m_name = name.data();
    }
    // Closing this end hangs up the terminal, so the object has to outlive each program that has
    // the name open as its standard input.
    ~PseudoTerminal()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The object owns its descriptor; a copy would close the same number a second time, perhaps
    // after it had been given to another file.
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;
    // The terminal's name; empty where none could be made.
    const std::string &name() const { return m_name; }

private:
    // Negative where no pseudo-terminal could be opened; the destructor then has nothing to close.
    int m_fd;
    std::string m_name;
};

// No FILE, with standard input piped or redirected, was most likely meant as the filter: the
// usage error says how to read it. At a terminal, and where --files0-from was to name the
// FILEs (standard input may be its list), it says only what is missing.
TEST(ConvertProcess, AMissingFileHintsAtStandardInputWhereThatIsNoTerminal)
{
    TempDir dir;
    dir.write("digits.txt", "012\n");
    dir.write("empty", "");
    // Declared outside the loop so that this end stays open while the rows run.
    const PseudoTerminal terminal;
    const std::string tryHelp = "\nTry 'varomel-convert --help' for more information.\n";
    const std::string hint
        = "varomel-convert: missing FILE (use '-' to read standard input)" + tryHelp;
    // The same error without the advice to use '-'. The messages are compared whole, so a hint
    // that appears in the wrong case fails the row.
    const std::string plain = "varomel-convert: missing FILE" + tryHelp;
    // Each row gives standard input either as content or as a file to open, never both. The
    // terminal's row has an empty file where no terminal could be made.
    const struct
    {
        const char *standardInput;
        std::vector<std::string> arguments;
        // No value means that nothing is piped, while an empty string is a pipe that ends at once,
        // as in the row whose list of FILEs is empty.
        std::optional<std::string> content; // piped
        std::string file; // opened
        std::string err;
    } rows[] = {
        {"a terminal", {}, std::nullopt, terminal.name(), plain},
        {"a pipe", {}, "012\n", {}, hint},
        {"a pipe, with options", {"-q", "-o", "-"}, "012\n", {}, hint},
        {"a file", {}, std::nullopt, dir.filePath("digits.txt"), hint},
        {"/dev/null", {}, std::nullopt, "/dev/null", hint},
        {"a pipe that holds an empty list", {"--files0-from=-"}, "", {}, plain},
        {"a pipe, with an empty list named", {"--files0-from=empty"}, "012\n", {}, plain},
    };
    for (const auto &row : rows) {
        // Only the terminal's row can meet this condition: the others have content, if an empty
        // one, or a file name that is set.
        if (row.file.empty() && !row.content)
            continue; // no terminal here
        SCOPED_TRACE(row.standardInput);
        const Outcome outcome = testing::runConverter({.cwd = dir.path(),
                                                       .arguments = row.arguments,
                                                       .standardInput = row.content,
                                                       .standardInputFile = row.file});
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, row.err);
        // A usage error comes before any output is made, so the folder holds just the two files
        // written above, and the next row can use it again.
        EXPECT_EQ(dir.entries(), std::vector<std::string>({"digits.txt", "empty"}));
    }
    // Comes after the loop so that the other rows are checked even without a terminal. A failure
    // they recorded still counts: the skip does not hide it.
    if (terminal.name().empty())
        GTEST_SKIP() << "no pseudo-terminal could be made here, for standard input at a terminal";
}

// The codes cannot give the input back: an output that is the input, however it is spelled or
// linked, is refused before anything is written, and the input stays as it was.
TEST(ConvertProcess, TheInputIsNeverItsOwnOutput)
{
    TempDir dir;
    dir.write("in.txt", "0120\n21\n");
    // The folder has to exist for "d/../in.txt" to lead anywhere, since the system looks up d
    // before it goes back up.
    ASSERT_EQ(::mkdir(dir.filePath("d").c_str(), 0700), 0);
    const std::string input = (dir.filePath(std::string("in.txt")));
    // The target is relative and is looked up from the link's own folder, so it means the in.txt
    // beside it.
    ASSERT_EQ(::symlink("in.txt", (dir.filePath(std::string("soft.txt"))).c_str()), 0);
    // A hard link is a second name of the same file, with nothing to resolve: comparing paths,
    // even resolved ones, would take it for another file. Only the identity of the file itself
    // shows that it is the input.
    ASSERT_EQ(::link(input.c_str(), (dir.filePath(std::string("hard.txt"))).c_str()), 0);
    // The spellings share one folder, because each refused run has to leave it exactly as it was
    // for the next.
    for (const char *output : {"in.txt", "./in.txt", "d/../in.txt", "soft.txt", "hard.txt"}) {
        const Outcome outcome = runConvert(dir, {"-o", output, "in.txt"});
        EXPECT_EQ(outcome.status, 1) << output;
        // Just the start is compared, because the message goes on with the output as it was
        // spelled on the command line.
        EXPECT_TRUE(outcome.err.starts_with(
            "varomel-convert: cannot convert \"in.txt\": it is the output file"))
            << outcome.err;
        EXPECT_EQ(dir.read("in.txt"), std::string("0120\n21\n")) << output;
        // Both links are still there, and neither a work file nor a Varomel.txt has appeared.
        EXPECT_EQ(dir.entries(), std::vector<std::string>({"d", "hard.txt", "in.txt", "soft.txt"}));
    }
}

// The table above checks only how the help begins. The list here is kept by hand, so a new option
// is covered once its line is added.
TEST(ConvertProcess, HelpListsEveryOptionAndTheExitStatus)
{
    TempDir dir;
    const Outcome outcome = runConvert(dir, {"--help"});
    for (const char *option : {"-o, --output=OUTPUT", "-t, --target-directory=DIR",
                               "-S, --suffix=SUFFIX", "--files0-from=F", "--strict", "-q, --quiet",
                               "-v, --verbose", "-h, --help", "-V, --version", "Exit status:"})
        EXPECT_TRUE(testing::contains(outcome.out, option)) << option;
}

// A write error on standard output is an error, whatever was written there: the help, the
// version, the completion message of a run that put its result in place, the codes.
TEST(ConvertProcess, AFullStandardOutputIsAWriteError)
{
    const std::string writeError = "varomel-convert: write error: No space left on device\n";
    // The first four rows lose a message, and the last one loses the codes themselves, which is
    // why its error names standard output as the thing that could not be written.
    const struct
    {
        std::vector<std::string> arguments;
        std::string err;
    } rows[] = {
        {{"--help"}, writeError},
        {{"--version"}, writeError},
        {{"in.txt"}, writeError},
        {{"-o", "out.txt", "in.txt"}, writeError},
        {{"-o", "-", "in.txt"},
         "varomel-convert: cannot write standard output: No space left on device\n"},
    };
    for (const auto &row : rows) {
        // A new folder for each row, since the runs that fail only at their completion message
        // have already put their output in place.
        TempDir dir;
        dir.write("in.txt", "0120\n21\n");
        // /dev/full can be opened like any file, but each write to it fails with "No space left on
        // device", so no disk has to be filled.
        const Outcome outcome = runConvert(dir, row.arguments, {}, "/dev/full");
        EXPECT_EQ(outcome.status, 1) << testing::join(row.arguments, " ");
        EXPECT_EQ(outcome.err, row.err) << testing::join(row.arguments, " ");
    }
}

// With few file descriptors (ulimit -n), every run either converts or fails with the real
// cause, and leaves nothing behind that its message does not name; the old output stays.
TEST(FewDescriptors, EachFailureSaysWhyAndNamesWhatItLeaves)
{
#ifdef VAROMEL_SANITIZED
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own: at a tight limit its "
                    "checks report their own failures, not the run's";
#endif
    // The input has a folder of its own and is passed by its full path, so that the run's folder
    // holds just the old output and whatever the run leaves.
    TempDir inputs;
    inputs.write(std::string("in.txt"), "0120\n21\n");
    const std::string input = (inputs.filePath(std::string("in.txt")));
    int failed = 0;
    int converted = 0;
    // The limit is one more than the highest descriptor a process may have. With 0, 1 and 2 taken
    // by the standard streams, a limit of 4 leaves descriptor 3 alone, and a limit of 10 leaves
    // the seven from 3 to 9.
    for (rlim_t limit = 4; limit <= 10; ++limit) {
        // Below what the program needs to start at all (the loader's share), there is
        // nothing of the run's to see.
        const testing::ChildOutcome start
            = testing::runChild({.cwd = "/",
                                 .command = {VAROMEL_CONVERT_PATH, "--version"},
                                 .limits = {{RLIMIT_NOFILE, limit}}});
        if (start.exitCode() != 0)
            continue;
        // The default output and one named with -o are both tried at each limit.
        for (const bool toOutput : {false, true}) {
            TempDir cwd;
            const std::string output
                = toOutput ? std::string("out.txt") : std::string("Varomel.txt");
            // The old content tells the two endings apart: a failed run has to leave "kept", and a
            // converted one has to have replaced it.
            cwd.write(output, "kept\n");
            std::vector<std::string> arguments;
            if (toOutput)
                arguments = {"-o", "out.txt"};
            arguments.push_back(input);
            const Outcome outcome = testing::runConverter(
                {.cwd = cwd.path(), .arguments = arguments, .limits = {{RLIMIT_NOFILE, limit}}});
            const std::string what
                = "limit " + std::to_string(limit) + (toOutput ? ", -o" : "") + ": " + outcome.err;
            if (outcome.status == 0) {
                ++converted;
                EXPECT_EQ(cwd.read(output), std::string("X\n010\n011\n101\n110\n100\n")) << what;
                EXPECT_EQ(cwd.entries(), std::vector<std::string>({output})) << what;
                continue;
            }
            ++failed;
            ASSERT_EQ(outcome.status, 1) << what;
            // The cause either ends the message or is followed by "; " and more text, which is
            // where something left behind can be named.
            EXPECT_TRUE(outcome.err.ends_with(": Too many open files\n")
                        || testing::contains(outcome.err, ": Too many open files; "))
                << what;
            EXPECT_EQ(cwd.read(output), std::string("kept\n")) << what;
            // Anything beside the output has to stand in the message in quotes under its bare
            // name, so that a user can find it and remove it.
            for (const std::string &entry : cwd.entries()) {
                EXPECT_TRUE(entry == output || testing::contains(outcome.err, '"' + entry + '"'))
                    << what << ": " << entry << " is left unnamed";
            }
        }
    }
    // Both counts have to be above zero, or the range of limits no longer reaches both sides and
    // the loop has shown only half of what it is for.
    EXPECT_GT(failed, 0);
    EXPECT_GT(converted, 0);
}

// With little memory (ulimit -v), every run either converts or fails saying so, "out of
// memory", and leaves the old result and nothing else.
TEST(LittleMemory, EachRunConvertsOrSaysItIsOutOfMemory)
{
#ifdef VAROMEL_SANITIZED
    GTEST_SKIP() << "the sanitizers' runtime reserves more address space than any such limit";
#endif
    TempDir inputs;
    inputs.write("in.txt", "0120\n21\n");
    int outOfMemory = 0;
    int converted = 0;
    // From 4 MiB to 16 MiB in steps of 256 KiB, 49 limits in all, so that some fall between what
    // the loader needs and what a conversion needs.
    for (rlim_t kibibytes = 4096; kibibytes <= 16384; kibibytes += 256) {
        TempDir cwd;
        cwd.write("Varomel.txt", "kept\n");
        // RLIMIT_AS counts bytes while the loop counts KiB as ulimit -v does, hence the factor:
        // 4096 KiB are 4194304 bytes.
        const Outcome outcome = testing::runConverter({.cwd = cwd.path(),
                                                       .arguments = {inputs.filePath("in.txt")},
                                                       .limits = {{RLIMIT_AS, kibibytes * 1024}}});
        // Below what the loader needs, there is nothing of the program's to see; just above it,
        // the C++ library may have had no room even for the failure it would throw, and ends
        // the program, before anything is made.
        if (outcome.status == 127
            || outcome.err == "terminate called without an active exception\n") {
            // Such a limit counts neither as converted nor as out of memory, but even here the old
            // result has to be the one thing in the folder.
            EXPECT_EQ(cwd.entries(), std::vector<std::string>({"Varomel.txt"}));
            continue;
        }
        const std::string what = std::to_string(kibibytes) + " KiB: " + outcome.err;
        if (outcome.status == 0) {
            ++converted;
            EXPECT_EQ(cwd.read("Varomel.txt"), "X\n010\n011\n101\n110\n100\n") << what;
        } else {
            EXPECT_EQ(outcome.status, 1) << what;
            // The whole message, with no FILE in it, as there is just one; the batch test below
            // expects a name in each line.
            EXPECT_EQ(outcome.err, "varomel-convert: out of memory\n") << what;
            EXPECT_EQ(cwd.read("Varomel.txt"), "kept\n") << what;
            ++outOfMemory;
        }
        // Holds for both endings: a conversion replaces the old result under the same name, and a
        // failure leaves no work file.
        EXPECT_EQ(cwd.entries(), std::vector<std::string>({"Varomel.txt"})) << what;
    }
    EXPECT_GT(outOfMemory, 0);
    EXPECT_GT(converted, 0);
}

// In a batch under little memory, a FILE that fails for want of memory is named by its line,
// as every failure among many is: each line names its own FILE, whose old output stays, and
// every FILE that no line names is converted. Every tenth FILE is large, and needs far more
// memory than the others.
TEST(LittleMemory, EachFileOfABatchThatRunsOutOfMemoryIsNamed)
{
#ifdef VAROMEL_SANITIZED
    GTEST_SKIP() << "the sanitizers' runtime reserves more address space than any such limit";
#endif
    // With k % 10 == 9 choosing the large ones, 70 FILEs hold seven of them, f9.txt to f69.txt,
    // with small ones before, between and after.
    constexpr int Count = 70;
    // 40000 times 8 bytes make 320000. The lines stay short, so the limit of 250000 characters for
    // one item does not come into play and memory is what runs out.
    std::string large;
    for (int k = 0; k < 40000; ++k)
        large += "0120\n21\n";
    // Builds the same folder and command line each time, with the arguments assigned anew so that
    // calls do not add up. A failed ASSERT inside leaves just this lambda, not the test.
    const auto fill = [&](TempDir &dir, std::vector<std::string> &arguments) {
        ASSERT_EQ(::mkdir(dir.filePath("out").c_str(), 0755), 0);
        arguments = {"-q", "-t", "out"};
        for (int k = 0; k < Count; ++k) {
            arguments.push_back("f" + std::to_string(k) + ".txt");
            dir.write(arguments.back(), k % 10 == 9 ? large : std::string("0120\n21\n"));
            // With -t out, each result takes its input's name inside out, so these old files are
            // what the run replaces, or has to leave alone when the FILE fails.
            dir.write("out/" + arguments.back(), "old\n");
        }
    };
    // Each output as a call with no limit writes it.
    TempDir whole;
    std::vector<std::string> arguments;
    fill(whole, arguments);
    // This run has no limit and supplies the expected contents, so it has to succeed before
    // anything can be compared with it.
    ASSERT_EQ(testing::runConverter({.cwd = whole.path(), .arguments = arguments}).status, 0);
    // Captures a bare input name in quotes. A quoted path such as "out/f3.txt" does not match,
    // since the quote has to stand directly before the f.
    const std::regex fileName("^varomel-convert: .*\"(f[0-9]+\\.txt)\"");
    // Counts the limits at which at least one FILE failed; the next counter takes those at which
    // some failed and others did not.
    int named = 0;
    int mixed = 0;
    // 22 limits from 6 MiB to 48 MiB, reaching higher than in the test above because the large
    // FILEs need more.
    for (rlim_t kibibytes = 6144; kibibytes <= 49152; kibibytes += 2048) {
        TempDir dir;
        fill(dir, arguments);
        const Outcome outcome = testing::runConverter(
            {.cwd = dir.path(), .arguments = arguments, .limits = {{RLIMIT_AS, kibibytes * 1024}}});
        if (outcome.status == 127
            || outcome.err == "terminate called without an active exception\n")
            continue;
        const std::string what = std::to_string(kibibytes) + " KiB: " + outcome.err;
        // Out of memory before the first FILE's turn, the call fails as a whole, and says so.
        if (outcome.err == "varomel-convert: out of memory\n") {
            EXPECT_EQ(outcome.status, 1) << what;
            // The call gave up before any FILE's turn, so all 70 old outputs have to be untouched.
            for (int k = 0; k < Count; ++k)
                EXPECT_EQ(dir.read("out/f" + std::to_string(k) + ".txt"), "old\n") << what;
            continue;
        }
        std::set<std::string> failed;
        for (const std::string &line : testing::split(outcome.err, '\n')) {
            if (line.empty())
                continue;
            // The match points into the line it was found in, so the name is copied into the set
            // while that line still exists.
            std::smatch file;
            // Stops the test, since without a match there is no name to put into the set.
            ASSERT_TRUE(std::regex_search(line, file, fileName)) << what << ": names no FILE";
            EXPECT_TRUE(failed.insert(file[1]).second) << what << ": a FILE named twice";
        }
        named += failed.empty() ? 0 : 1;
        mixed += !failed.empty() && failed.size() < Count ? 1 : 0;
        // One failed FILE is enough for status 1, even when the rest of the batch was converted.
        EXPECT_EQ(outcome.status, failed.empty() ? 0 : 1) << what;
        for (int k = 0; k < Count; ++k) {
            const std::string name = "f" + std::to_string(k) + ".txt";
            // Ties the messages to the files in both directions: a named FILE with a new output
            // fails here, and so does an unnamed one whose output is old or differs from the run
            // without a limit.
            EXPECT_EQ(dir.read("out/" + name),
                      failed.contains(name) ? "old\n" : whole.read("out/" + name))
                << what << ": " << name;
        }
    }
    // If every limit let the whole batch through or stopped it before the first FILE, the loop
    // would pass without having seen a single named failure.
    EXPECT_GT(named, 0);
    EXPECT_GT(mixed, 0) << "no limit converted some FILEs and not others";
}

} // namespace
} // namespace varomel

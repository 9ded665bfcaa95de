// Knowing before converting, and converting only what changed: the records of --info, --check
// against a conversion, and -u as the times of FILE and output change. Nothing that only looks
// may write anything anywhere.
#include "tests/cli/Converter.h"
#include "tests/support/CaseNames.h"
#include "tests/support/ReadmeRules.h"
#include "tests/support/RunInvariants.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestRandom.h"
#include "tests/support/TestTexts.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varomel {
namespace {

using testing::contentsOf;
using testing::Outcome;
using testing::PrintTo;
using testing::TempDir;
using namespace std::string_literals;

Outcome runIn(const TempDir &dir, const std::vector<std::string> &arguments,
              const std::string &input = {})
{
    return testing::runConverterIn(dir.path(), arguments, input);
}

// Generated files, and a few that the generator seldom makes: an empty item before more, at
// the very end, after the last item that may be read, and beyond it.
std::vector<std::pair<std::string, std::string>> generatedFiles(std::uint32_t seed, int count)
{
    testing::TestRandom random(seed);
    std::vector<std::pair<std::string, std::string>> files = {
        {"empty.txt", ""},
        {"stops.txt", "12\n\n21\n"},
        {"ends-empty.txt", "12\n\n"},
        {"final-comma.txt", "1,2,"},
        {"starts-empty.txt", ",1\n"},
        {"cut.txt", testing::repeated("1\n", 250001)},
        {"limit-then-blank.txt", testing::repeated("2\n", 250000) + " \n"},
        {"limit-then-empty.txt", testing::repeated("0\n", 250000) + "\n\n1\n"},
    };
    for (int k = 0; k < count; ++k) {
        files.emplace_back("in" + std::to_string(k) + ".txt",
                           testing::generatedInput(random, random.bounded(k % 8 == 0 ? 400 : 40)));
    }
    return files;
}

// Each record holds what the README's rules give for its file, in the order of the FILEs, and
// looking writes nothing: the folder is as it was, no work file, no result file.
TEST(Info, EachRecordIsWhatTheReadmeRulesGive)
{
    TempDir dir;
    const auto files = generatedFiles(20261231, 160);
    for (const auto &[name, content] : files)
        dir.write(name, content);
    const auto before = contentsOf(dir);
    for (const bool zero : {false, true}) {
        std::vector<std::string> arguments = {zero ? "-iz" : "--info"};
        std::string expected;
        for (const auto &[name, content] : files) {
            arguments.push_back(name);
            const std::optional<std::string> record = testing::readmeInfoRecord(content);
            ASSERT_TRUE(record) << name << ": no limit is passed by these files";
            expected += *record + '\t' + name + (zero ? '\0' : '\n');
        }
        const Outcome outcome = runIn(dir, arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(testing::firstDifference(outcome.out, expected), "");
        EXPECT_EQ(contentsOf(dir), before);
    }
}

// A FILE that cannot be converted gets its message and no record; the others theirs; the status
// is 1. Standard input is read as "-", and any name fits a record ended by NUL.
TEST(Info, AFailedFileHasNoRecordAndTheOthersGoOn)
{
    TempDir dir;
    dir.write("a.txt", "0120\n21\n");
    dir.write("too-long.txt", std::string(250001, '1'));
    dir.write("line\nend.txt", "2\n");
    const Outcome outcome = runIn(
        dir, {"-q", "-v", "-i", "-z", "a.txt", "missing.txt", "too-long.txt", "-", "line\nend.txt"},
        "1,1\n");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out,
              "6\t1\t2\t2\twhole\ta.txt\0"
              "2\t1\t2\t1\twhole\t-\0"
              "1\t1\t1\t1\twhole\tline\nend.txt\0"s);
    EXPECT_EQ(outcome.err,
              "varomel-convert: cannot open \"missing.txt\": No such file or directory\n"
              "varomel-convert: cannot convert \"too-long.txt\": an item of more than 250000 "
              "characters\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string> {"a.txt", "line\nend.txt", "too-long.txt"}));
}

// What --strict says of a FILE, said as what would happen.
std::string asCheckWouldSay(const std::string &strictWords)
{
    std::string words = std::regex_replace(strictWords, std::regex("; nothing was written"), "");
    words = std::regex_replace(words, std::regex("the coding stopped at"),
                               "the coding would stop at");
    return std::regex_replace(words, std::regex("items were read"), "items would be read");
}

// On generated files, --check fails a FILE exactly where a strict conversion fails it, saying
// so in the same words as what would happen, with the same status; and it writes nothing, where
// the conversion writes the outputs of the others.
TEST(Check, FailsAFileExactlyWhereStrictWould)
{
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.filePath("out").c_str(), 0755), 0);
    std::vector<std::string> names;
    for (const auto &[name, content] : generatedFiles(20261230, 120)) {
        dir.write(name, content);
        names.push_back(name);
    }
    const auto run = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), names.begin(), names.end());
        return runIn(dir, arguments);
    };
    const auto before = contentsOf(dir);
    const Outcome checked = run({"--check", "-t", "out"});
    EXPECT_EQ(contentsOf(dir), before) << "a check writes nothing";
    const Outcome strict = run({"-q", "--strict", "-t", "out"});
    EXPECT_EQ(checked.status, strict.status);
    EXPECT_EQ(checked.status, 1) << "some of the files stop before their end";
    EXPECT_EQ(checked.out, "");
    EXPECT_EQ(testing::firstDifference(checked.err, asCheckWouldSay(strict.err)), "");
    // Quiet, the status stays.
    const Outcome quiet = run({"-q", "--check", "-t", "out"});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.err, "");
}

// What would refuse a conversion refuses the check, in the same words and with the same status,
// while the check changes nothing: each case's arguments are tried both ways in one folder, the
// check first.
struct RefusalCase
{
    const char *name;
    std::vector<std::string> arguments;
    // The folder run in, below the case's; its own where none.
    const char *folder = nullptr;
};

class CheckRefusals : public ::testing::TestWithParam<RefusalCase>
{
};

void fillRefusalFolder(const TempDir &dir)
{
    dir.write("a.txt", "0120\n21\n");
    dir.write("b.txt", "0120\n21\n");
    ASSERT_EQ(::mkdir(dir.filePath("out").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.filePath("out/b.txt").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("a.txt", dir.filePath("link.txt").c_str()), 0);
    // A way out of the target folder, for --parents.
    ASSERT_EQ(::mkdir(dir.filePath("up").c_str(), 0755), 0);
    dir.write("up/a.txt", "1\n");
    ASSERT_EQ(::symlink("..", dir.filePath("out/up").c_str()), 0);
    // What the runs through the work file meet in their own folders.
    for (const char *folder : {"work", "work/Convert.txt", "result"})
        ASSERT_EQ(::mkdir(dir.filePath(folder).c_str(), 0755), 0);
    dir.write("work/a.txt", "1\n");
    dir.write("result/a.txt", "1\n");
    ASSERT_EQ(::mkfifo(dir.filePath("result/Varomel.txt").c_str(), 0600), 0);
    dir.write("stops.txt", "1\n\n\n2\n");
}

TEST_P(CheckRefusals, SayWhatTheConversionSays)
{
    TempDir dir;
    fillRefusalFolder(dir);
    const RefusalCase &c = GetParam();
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), "--check");
    const auto before = contentsOf(dir);
    const std::string in = c.folder ? dir.filePath(c.folder) : dir.path();
    const auto runIn = [&in](const TempDir &, const std::vector<std::string> &words) {
        // Standard input a pipe, open only for reading.
        Outcome outcome
            = testing::runConverter({.cwd = in, .arguments = words, .standardInput = ""});
        EXPECT_TRUE(outcome.finished);
        return outcome;
    };
    const Outcome check = runIn(dir, arguments);
    EXPECT_EQ(contentsOf(dir), before);
    arguments.erase(arguments.begin());
    const Outcome conversion = runIn(dir, arguments);
    EXPECT_NE(conversion.status, 0) << "the case refuses something";
    EXPECT_EQ(check.status, conversion.status);
    // What a strict conversion would leave unread, the check says would be.
    EXPECT_EQ(check.err, asCheckWouldSay(conversion.err));
}

INSTANTIATE_TEST_SUITE_P(
    Options, CheckRefusals,
    ::testing::Values(
        RefusalCase {"an_output_that_is_its_input", {"-q", "-o", "./a.txt", "a.txt"}},
        RefusalCase {"an_output_that_is_its_input_under_another_name",
                     {"-q", "-o", "link.txt", "a.txt"}},
        RefusalCase {"a_folder_in_an_outputs_place", {"-q", "-t", "out", "a.txt", "b.txt"}},
        RefusalCase {"an_output_in_a_missing_folder", {"-q", "-o", "none/a.txt", "a.txt"}},
        RefusalCase {"an_output_on_a_system_file_system", {"-q", "-o", "/proc/a.txt", "a.txt"}},
        RefusalCase {"a_missing_file_among_others", {"-q", "-S", ".c", "a.txt", "none.txt"}},
        RefusalCase {"a_target_that_is_no_folder", {"-t", "a.txt", "b.txt"}},
        RefusalCase {"two_files_into_one_output", {"-t", "out", "a.txt", "out/../a.txt"}},
        RefusalCase {"several_files_without_a_target", {"a.txt", "b.txt"}},
        RefusalCase {"the_work_file_as_input", {"Convert.txt"}},
        RefusalCase {"a_way_below_the_target_through_a_link",
                     {"-q", "--parents", "-t", "out", "a.txt", "up/a.txt"}},
        RefusalCase {"a_way_out_of_the_target", {"--parents", "-t", "out", "up/../a.txt"}},
        RefusalCase {"a_folder_in_the_work_files_place", {"-q", "a.txt"}, "work"},
        RefusalCase {"a_fifo_in_the_result_files_place", {"-q", "a.txt"}, "result"},
        RefusalCase {"a_name_of_a_descriptor_open_only_for_reading",
                     {"-q", "-o", "/dev/stdin", "a.txt"}},
        RefusalCase {"a_missing_file_into_a_folders_place", {"-q", "-o", "out/b.txt", "none.txt"}},
        RefusalCase {"a_strict_stop_before_a_folder_in_the_outputs_place",
                     {"--strict", "-o", "out/b.txt", "stops.txt"}}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// A check takes no lock, so that it neither waits for a conversion nor holds one up, and sweeps
// nothing: the work file that a killed run left stays until a conversion there sweeps it.
TEST(Check, TakesNoLockAndSweepsNothing)
{
    TempDir dir;
    dir.write("a.txt", "0120\n21\n");
    dir.write("Convert.txt", "1\n");
    {
        const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        ASSERT_EQ(::flock(folder, LOCK_EX), 0);
        const Outcome held = runIn(dir, {"--check", "-v", "a.txt"});
        ::close(folder);
        EXPECT_EQ(held.status, 0) << held.err;
        EXPECT_EQ(held.err, "varomel-convert: \"a.txt\" -> \"Varomel.txt\": 6 codes\n");
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string> {"Convert.txt", "a.txt"}));
    const Outcome converted = runIn(dir, {"-q", "a.txt"});
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(dir.entries(), (std::vector<std::string> {"Varomel.txt", "a.txt"}))
        << "the work file was a leftover that a conversion sweeps";
}

// The folders that --parents would make are looked for, not made.
TEST(Check, WithParentsMakesNoFolder)
{
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.filePath("out").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.filePath("sub").c_str(), 0755), 0);
    dir.write("sub/a.txt", "0120\n21\n");
    const Outcome outcome = runIn(dir, {"--check", "-v", "--parents", "-t", "out", "sub/a.txt"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "varomel-convert: \"sub/a.txt\" -> \"out/sub/a.txt\": 6 codes\n");
    EXPECT_EQ(testing::entriesOf(dir.filePath("out")), std::vector<std::string> {});
}

// --check with --info prints the records too, of the FILEs that would be converted, and -v names
// each with its output; the status is the check's.
TEST(Check, WithInfoPrintsTheRecordsAndKeepsItsStatus)
{
    TempDir dir;
    dir.write("a.txt", "0120\n21\n");
    dir.write("stops.txt", "12\n\n21\n");
    const Outcome outcome = runIn(dir, {"--check", "-i", "-v", "-S", ".c", "a.txt", "stops.txt"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "6\t1\t2\t2\twhole\ta.txt\n2\t1\t1\t2\tstopped\tstops.txt\n");
    EXPECT_EQ(outcome.err,
              "varomel-convert: \"a.txt\" -> \"a.txt.c\": 6 codes\n"
              "varomel-convert: \"stops.txt\" -> \"stops.txt.c\": 2 codes\n"
              "varomel-convert: \"stops.txt\": the coding would stop at the empty "
              "item on line 2\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string> {"a.txt", "stops.txt"}));
}

// -u: an output as new as its FILE, or newer, is left alone, with nothing read or written and no
// completion line; an older or missing one is converted; what would refuse the conversion still
// does.
struct UpdateCase
{
    const char *name;
    std::vector<std::string> arguments;
    // The output's modification time against the FILE's, in seconds; nothing for no output.
    std::optional<int> outputNewerBy;
    int status;
    std::string out;
    std::string err;
    // What the output holds after: the old codes, the new, or nothing where there is none.
    std::string left;
};

class Update : public ::testing::TestWithParam<UpdateCase>
{
};

void setModified(const std::string &path, time_t seconds)
{
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST_P(Update, LeavesAnOutputAsNewAsItsFileAlone)
{
    const UpdateCase &c = GetParam();
    TempDir dir;
    dir.write("a.txt", "0120\n21\n");
    ASSERT_EQ(::mkdir(dir.filePath("out").c_str(), 0755), 0);
    constexpr time_t Input = 1700000000;
    setModified(dir.filePath("a.txt"), Input);
    const bool intoFolder
        = std::find(c.arguments.begin(), c.arguments.end(), "-t") != c.arguments.end();
    const std::string output = intoFolder ? "out/a.txt" : "a.txt.c";
    if (c.outputNewerBy) {
        dir.write(output, "old\n");
        setModified(dir.filePath(output), Input + *c.outputNewerBy);
    }
    // A link of the same time as its target, to a newer file.
    ASSERT_EQ(::symlink("a.txt.c", dir.filePath("link.c").c_str()), 0);
    const Outcome outcome = runIn(dir, c.arguments, "1\n");
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    const bool intoLink
        = std::find(c.arguments.begin(), c.arguments.end(), "link.c") != c.arguments.end();
    const std::string written = intoLink ? "link.c" : output;
    EXPECT_EQ(dir.exists(written) ? dir.read(written) : std::string(), c.left);
    if (intoLink) {
        EXPECT_EQ(testing::linkTarget(dir.filePath("link.c")), "");
        EXPECT_EQ(dir.read(output), "old\n") << "what the link led to stays";
    }
}

const std::string Old = "old\n";
const std::string New = "X\n010\n011\n101\n110\n100\n";
const std::string Saved = "  Converted text saved in ";
const std::string UpToDate = "varomel-convert: \"a.txt\" -> \"out/a.txt\": up to date\n";

INSTANTIATE_TEST_SUITE_P(
    Times, Update,
    ::testing::Values(
        UpdateCase {"an_older_output_is_converted",
                    {"-u", "-t", "out", "a.txt"},
                    -1,
                    0,
                    Saved + "out/a.txt   \n",
                    "",
                    New},
        UpdateCase {"a_missing_output_is_converted",
                    {"-u", "-t", "out", "a.txt"},
                    std::nullopt,
                    0,
                    Saved + "out/a.txt   \n",
                    "",
                    New},
        UpdateCase {"an_output_of_the_same_time_is_left",
                    {"-u", "-v", "-t", "out", "a.txt"},
                    0,
                    0,
                    "",
                    UpToDate,
                    Old},
        UpdateCase {"a_newer_output_is_left", {"-u", "-t", "out", "a.txt"}, 5, 0, "", "", Old},
        UpdateCase {"a_newer_output_named_by_o_is_left",
                    {"-u", "-o", "a.txt.c", "a.txt"},
                    5,
                    0,
                    "",
                    "",
                    Old},
        UpdateCase {"with_a_suffix",
                    {"-u", "-v", "-S", ".c", "a.txt"},
                    5,
                    0,
                    "",
                    "varomel-convert: \"a.txt\" -> \"a.txt.c\": up to date\n",
                    Old},
        UpdateCase {"a_check_of_a_newer_output_passes",
                    {"-u", "-v", "--check", "-t", "out", "a.txt"},
                    5,
                    0,
                    "",
                    UpToDate,
                    Old},
        UpdateCase {"a_check_of_an_older_output_reads_its_file",
                    {"-u", "-v", "--check", "-t", "out", "a.txt"},
                    -5,
                    0,
                    "",
                    "varomel-convert: \"a.txt\" -> \"out/a.txt\": 6 codes\n",
                    Old},
        UpdateCase {
            "standard_input_has_no_date", {"-u", "-q", "-o", "a.txt.c", "-"}, 5, 0, "", "", "X\n"},
        UpdateCase {"a_link_in_the_outputs_place_is_replaced",
                    {"-u", "-q", "-o", "link.c", "a.txt"},
                    5,
                    0,
                    "",
                    "",
                    New},
        UpdateCase {"an_output_that_is_its_input_is_refused",
                    {"-u", "-o", "./a.txt", "a.txt"},
                    std::nullopt,
                    1,
                    "",
                    "varomel-convert: cannot convert \"a.txt\": it is the output file \"./a.txt\", "
                    "which the conversion replaces\n",
                    ""}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// With -k each output takes its FILE's time, so that a rerun with -u converts only the FILEs
// changed since, however soon after the first run they change.
TEST(Update, WithKeepDateARerunConvertsOnlyWhatChanged)
{
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.filePath("out").c_str(), 0755), 0);
    dir.write("a.txt", "0120\n21\n");
    dir.write("b.txt", "12\n");
    const std::vector<std::string> rerun = {"-q", "-v", "-k", "-u", "-t", "out", "a.txt", "b.txt"};
    const std::string converted = "varomel-convert: \"a.txt\" -> \"out/a.txt\": 6 codes\n"
                                  "varomel-convert: \"b.txt\" -> \"out/b.txt\": 2 codes\n";
    const std::string bothUpToDate = "varomel-convert: \"a.txt\" -> \"out/a.txt\": up to date\n"
                                     "varomel-convert: \"b.txt\" -> \"out/b.txt\": up to date\n";
    EXPECT_EQ(runIn(dir, rerun).err, converted);
    EXPECT_EQ(runIn(dir, rerun).err, bothUpToDate);
    // A change within the same tick of the clock is still a change: b's time moves by 1 ns.
    struct stat b = {};
    ASSERT_EQ(::stat(dir.filePath("b.txt").c_str(), &b), 0);
    dir.write("b.txt", "0\n");
    struct timespec changed[2] = {b.st_atim, b.st_mtim};
    changed[1].tv_nsec = (changed[1].tv_nsec + 1) % 1000000000;
    changed[1].tv_sec += changed[1].tv_nsec == 0 ? 1 : 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.filePath("b.txt").c_str(), changed, 0), 0);
    const Outcome third = runIn(dir, rerun);
    EXPECT_EQ(third.status, 0);
    EXPECT_EQ(third.err,
              "varomel-convert: \"a.txt\" -> \"out/a.txt\": up to date\n"
              "varomel-convert: \"b.txt\" -> \"out/b.txt\": 1 code\n");
    EXPECT_EQ(dir.read("out/b.txt"), "X\n");
    EXPECT_EQ(runIn(dir, rerun).err, bothUpToDate);
}

} // namespace
} // namespace varomel

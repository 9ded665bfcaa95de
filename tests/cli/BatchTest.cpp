// Many FILEs in one call: where each output goes, what stops a batch before any work, what a
// failure among them changes, the names of a list, and a strict run that writes whole or
// nothing.
#include "conversion/Batch.h"
#include "tests/cli/Converter.h"
#include "tests/support/CaseNames.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ReadmeRules.h"
#include "tests/support/RunInvariants.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestRandom.h"
#include "tests/support/TestTexts.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace varomel {
namespace {

using testing::contentsOf;
using testing::Outcome;
using testing::PrintTo;
using testing::TempDir;

using Files = std::map<std::string, std::string>;

constexpr char Codes[] = "X\n010\n011\n101\n110\n100\n"; // of "0120\n21\n"
constexpr char StopCodes[] = "X\n011\n"; // of "12\n\n21\n"

// The folder of every case: two inputs, one that stops at an empty item, an old output of
// each, a folder for the outputs, and two inputs in folders of their own.
void fillFolder(const TempDir &dir)
{
    dir.write("a.txt", "0120\n21\n");
    dir.write("b.txt", "0120\n21\n");
    ASSERT_EQ(::mkdir(dir.filePath("sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.filePath("sub/deep").c_str(), 0755), 0);
    dir.write("sub/c.txt", "0120\n21\n");
    dir.write("sub/deep/d.txt", "12\n\n21\n");
    dir.write("stops.txt", "12\n\n21\n");
    dir.write("a.txt.codes", "old a\n");
    ASSERT_EQ(::mkdir(dir.filePath("out").c_str(), 0755), 0);
    dir.write("out/b.txt", "old b\n");
    dir.write("list", std::string("a.txt\0out/../b.txt\0", 19));
}

Outcome runIn(const TempDir &dir, const std::vector<std::string> &arguments,
              const std::string &input = {})
{
    return testing::runConverterIn(dir.path(), arguments, input);
}

struct BatchCase
{
    const char *name;
    std::vector<std::string> arguments;
    int status;
    std::string out; // exactly
    std::string err; // exactly
    Files changed; // the files that differ from the folder as filled, or are new
};

class Batch : public ::testing::TestWithParam<BatchCase>
{
};

TEST_P(Batch, WritesEachOutputWhereItsOptionsSay)
{
    TempDir dir;
    fillFolder(dir);
    Files expected = contentsOf(dir);
    const BatchCase &c = GetParam();
    const Outcome outcome = runIn(dir, c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    for (const auto &[name, content] : c.changed)
        expected[name] = content;
    EXPECT_EQ(contentsOf(dir), expected);
}

const std::string Usage = "Try 'varomel-convert --help' for more information.\n";
const std::string Saved = "  Converted text saved in ";

INSTANTIATE_TEST_SUITE_P(
    Options, Batch,
    ::testing::Values(
        BatchCase {"into_a_folder",
                   {"-t", "out", "a.txt", "b.txt"},
                   0,
                   Saved + "out/a.txt   \n" + Saved + "out/b.txt   \n",
                   "",
                   {{"out/a.txt", Codes}, {"out/b.txt", Codes}}},
        BatchCase {"into_a_folder_spelled_long_with_a_slash",
                   {"--target-directory=out/", "a.txt"},
                   0,
                   Saved + "out/a.txt   \n",
                   "",
                   {{"out/a.txt", Codes}}},
        BatchCase {"beside_each_file",
                   {"--suffix=.codes", "a.txt", "./b.txt"},
                   0,
                   Saved + "a.txt.codes   \n" + Saved + "./b.txt.codes   \n",
                   "",
                   {{"a.txt.codes", Codes}, {"b.txt.codes", Codes}}},
        BatchCase {"into_a_folder_with_a_suffix",
                   {"-q", "-t", "out", "-S", ".c", "a.txt", "b.txt"},
                   0,
                   "",
                   "",
                   {{"out/a.txt.c", Codes}, {"out/b.txt.c", Codes}}},
        BatchCase {"one_file_with_a_suffix",
                   {"-S", ".codes", "a.txt"},
                   0,
                   Saved + "a.txt.codes   \n",
                   "",
                   {{"a.txt.codes", Codes}}},
        BatchCase {"verbose_names_each_also_when_quiet",
                   {"-q", "-v", "-t", "out", "a.txt", "stops.txt"},
                   0,
                   "",
                   "varomel-convert: \"a.txt\" -> \"out/a.txt\": 6 codes\n"
                   "varomel-convert: \"stops.txt\" -> \"out/stops.txt\": 2 codes\n",
                   {{"out/a.txt", Codes}, {"out/stops.txt", StopCodes}}},
        BatchCase {"notes_name_their_file",
                   {"-t", "out", "stops.txt", "a.txt"},
                   0,
                   Saved + "out/stops.txt   \n" + Saved + "out/a.txt   \n",
                   "varomel-convert: note: \"stops.txt\": the coding stopped at the empty item "
                   "on line 2; the rest of the file was not read\n",
                   {{"out/a.txt", Codes}, {"out/stops.txt", StopCodes}}},
        BatchCase {"a_list_of_names",
                   {"-q", "--files0-from=list", "-t", "out"},
                   0,
                   "",
                   "",
                   {{"out/a.txt", Codes}, {"out/b.txt", Codes}}},
        BatchCase {"the_output_its_own_input_is_refused_for_that_file",
                   {"-q", "-t", ".", "a.txt"},
                   1,
                   "",
                   "varomel-convert: cannot convert \"a.txt\": it is the output file "
                   "\"./a.txt\", which the conversion replaces\n",
                   {}},
        BatchCase {"parents_without_a_target",
                   {"--parents", "-S", ".c", "a.txt"},
                   2,
                   "",
                   "varomel-convert: --parents places each output below the folder of -t DIR, "
                   "which is missing\n"
                       + Usage,
                   {}},
        BatchCase {"info_alone_with_a_target",
                   {"--info", "-t", "out", "a.txt"},
                   2,
                   "",
                   "varomel-convert: --info writes no output: -o, -t and --suffix go with it "
                   "only with --check\n"
                       + Usage,
                   {}},
        BatchCase {"update_with_no_output_named",
                   {"-u", "a.txt"},
                   2,
                   "",
                   "varomel-convert: -u needs -o FILE, -t DIR or --suffix=SUFFIX: Varomel.txt is "
                   "every FILE's output\n"
                       + Usage,
                   {}},
        BatchCase {"zero_without_info",
                   {"-z", "--check", "-t", "out", "a.txt"},
                   2,
                   "",
                   "varomel-convert: -z ends the records of --info, which is missing\n" + Usage,
                   {}},
        BatchCase {"several_files_without_a_target",
                   {"a.txt", "b.txt"},
                   2,
                   "",
                   "varomel-convert: several FILEs need -t DIR or --suffix=SUFFIX to name "
                   "their outputs\n"
                       + Usage,
                   {}},
        BatchCase {"several_files_with_one_output",
                   {"-o", "x.txt", "a.txt", "b.txt"},
                   2,
                   "",
                   "varomel-convert: -o names one output, and several FILEs were given: use -t "
                   "DIR or --suffix=SUFFIX\n"
                       + Usage,
                   {}},
        BatchCase {"an_output_with_a_target",
                   {"-o", "x.txt", "-t", "out", "a.txt"},
                   2,
                   "",
                   "varomel-convert: -o cannot be combined with -t or --suffix\n" + Usage,
                   {}},
        BatchCase {"an_empty_suffix",
                   {"--suffix=", "a.txt"},
                   2,
                   "",
                   "varomel-convert: the suffix must be the end of a name: not empty, and "
                   "without '/'\n"
                       + Usage,
                   {}},
        BatchCase {"a_suffix_with_a_slash",
                   {"-S", "/x", "a.txt"},
                   2,
                   "",
                   "varomel-convert: the suffix must be the end of a name: not empty, and "
                   "without '/'\n"
                       + Usage,
                   {}},
        BatchCase {"a_target_that_is_a_file",
                   {"-t", "a.txt", "b.txt"},
                   2,
                   "",
                   "varomel-convert: target 'a.txt' is not a folder\n" + Usage,
                   {}},
        BatchCase {"a_target_that_is_missing",
                   {"-t", "nowhere/", "b.txt"},
                   2,
                   "",
                   "varomel-convert: target 'nowhere/': No such file or directory\n" + Usage,
                   {}},
        BatchCase {"a_target_under_a_file",
                   {"-t", "a.txt/out", "b.txt"},
                   2,
                   "",
                   "varomel-convert: target 'a.txt/out': Not a directory\n" + Usage,
                   {}},
        BatchCase {"a_file_named_twice",
                   {"-t", "out", "a.txt", "b.txt", "./a.txt"},
                   2,
                   "",
                   "varomel-convert: 'a.txt' and './a.txt' would both be converted into "
                   "'out/a.txt'\n"
                       + Usage,
                   {}},
        BatchCase {"one_name_in_two_folders",
                   {"-t", "out", "a.txt", "out/a.txt"},
                   2,
                   "",
                   "varomel-convert: 'a.txt' and 'out/a.txt' would both be converted into "
                   "'out/a.txt'\n"
                       + Usage,
                   {}},
        BatchCase {"an_output_that_is_another_file",
                   {"--suffix=.codes", "a.txt", "a.txt.codes"},
                   2,
                   "",
                   "varomel-convert: the output of 'a.txt', 'a.txt.codes', is another FILE "
                   "given\n"
                       + Usage,
                   {}},
        BatchCase {"standard_input_among_files",
                   {"-t", "out", "a.txt", "-"},
                   2,
                   "",
                   "varomel-convert: standard input has no name to give its output: '-' cannot "
                   "be one of several FILEs, nor be given with -t or --suffix\n"
                       + Usage,
                   {}},
        BatchCase {"parents_at_each_files_path",
                   {"-t", "out", "--parents", "sub/c.txt", "./sub/deep/d.txt", "a.txt"},
                   0,
                   Saved + "out/sub/c.txt   \n" + Saved + "out/sub/deep/d.txt   \n" + Saved
                       + "out/a.txt   \n",
                   "varomel-convert: note: \"./sub/deep/d.txt\": the coding stopped at the empty "
                   "item on line 2; the rest of the file was not read\n",
                   {{"out/sub/", ""},
                    {"out/sub/c.txt", Codes},
                    {"out/sub/deep/", ""},
                    {"out/sub/deep/d.txt", StopCodes},
                    {"out/a.txt", Codes}}},
        BatchCase {"parents_with_a_suffix",
                   {"-q", "-t", "out/", "--parents", "-S", ".c", "sub//./c.txt"},
                   0,
                   "",
                   "",
                   {{"out/sub/", ""}, {"out/sub/c.txt.c", Codes}}},
        BatchCase {"parents_one_output_spelled_two_ways",
                   {"-t", "out", "--parents", "sub/./c.txt", "a.txt", "sub//c.txt"},
                   2,
                   "",
                   "varomel-convert: 'sub/./c.txt' and 'sub//c.txt' would both be converted into "
                   "'out/sub/c.txt'\n"
                       + Usage,
                   {}},
        BatchCase {"parents_and_a_parent_part",
                   {"-t", "out", "--parents", "a.txt", "sub/../b.txt"},
                   2,
                   "",
                   "varomel-convert: 'sub/../b.txt' holds '..': with --parents its output would "
                   "leave the target folder\n"
                       + Usage,
                   {}},
        BatchCase {"parents_with_an_output_on_the_way_of_another",
                   {"-t", "out", "--parents", "sub/deep/d.txt", "sub/deep"},
                   2,
                   "",
                   "varomel-convert: 'sub/deep' and 'sub/deep/d.txt' cannot both be converted: "
                   "'out/sub/deep' would be the output of one and a folder on the way of the "
                   "other\n"
                       + Usage,
                   {}},
        BatchCase {"parents_through_a_file_refused_before_the_file_is_read",
                   {"-q", "-t", "out", "--parents", "b.txt/x.txt", "a.txt"},
                   1,
                   "",
                   "varomel-convert: cannot convert \"b.txt/x.txt\": \"out/b.txt\" is not a "
                   "folder\n",
                   {{"out/a.txt", Codes}}},
        BatchCase {"parents_a_folder_made_stays_when_its_file_fails",
                   {"-q", "-t", "out", "--parents", "sub/missing.txt", "a.txt"},
                   1,
                   "",
                   "varomel-convert: cannot open \"sub/missing.txt\": No such file or "
                   "directory\n",
                   {{"out/sub/", ""}, {"out/a.txt", Codes}}},
        BatchCase {"files_beside_a_list",
                   {"--files0-from=list", "-t", "out", "a.txt"},
                   2,
                   "",
                   "varomel-convert: extra operand 'a.txt'\nfile operands cannot be combined "
                   "with --files0-from\n"
                       + Usage,
                   {}}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// On generated files, one call over all of them: every output holds exactly the codes of its
// own FILE by the README's rules, and -v names each FILE in turn with the number of its codes.
TEST(GeneratedBatch, EachOutputHoldsTheCodesOfItsOwnFile)
{
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.filePath("out").c_str(), 0755), 0);
    testing::TestRandom random(20261219);
    std::vector<std::string> arguments = {"-q", "-v", "-t", "out"};
    std::vector<std::string> expected;
    std::string verbose;
    for (int k = 0; k < 120; ++k) {
        const std::string name = "in" + std::to_string(k) + ".txt";
        const std::string input = testing::generatedInput(random, random.bounded(60));
        const std::optional<std::vector<std::string>> codes = testing::readmeCodes(input);
        ASSERT_TRUE(codes) << "no limit is passed by so short a file";
        dir.write(name, input);
        arguments.push_back(name);
        expected.push_back(testing::readmeResultFile(input));
        const size_t count = codes->size();
        verbose += "varomel-convert: \"" + name + "\" -> \"out/";
        verbose += name + "\": " + std::to_string(count) + (count == 1 ? " code\n" : " codes\n");
    }
    const Outcome outcome = runIn(dir, arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(testing::firstDifference(outcome.err, verbose), "");
    for (size_t k = 0; k < expected.size(); ++k) {
        const std::string output = "out/in" + std::to_string(k) + ".txt";
        EXPECT_EQ(testing::firstDifference(dir.read(output), expected[k]), "") << output;
    }
    EXPECT_EQ(testing::entriesOf(dir.filePath("out")).size(), expected.size());
}

// With --parents, on generated FILEs at generated paths, spelled with "./", "//" and "/./", some
// of them absolute: every output, at its FILE's path below the target folder, holds exactly the
// codes of its own FILE, and -v names each output so.
TEST(GeneratedBatch, EachOutputBelowTheTargetHoldsTheCodesOfItsOwnFile)
{
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.filePath("out").c_str(), 0755), 0);
    testing::TestRandom random(20261231);
    const char *const separators[] = {"/", "//", "/./"};
    std::vector<std::string> arguments = {"-q", "-v", "-t", "out", "--parents"};
    std::map<std::string, std::string> expected; // the outputs, below out/
    std::string verbose;
    for (int k = 0; k < 80; ++k) {
        std::string path;
        std::string spelled = random.bounded(4) == 0 ? dir.path() + "/" : "./";
        for (std::uint64_t depth = random.bounded(4); depth > 0; --depth) {
            const std::string folder = "d" + std::to_string(random.bounded(3));
            path += folder + '/';
            spelled += folder + separators[random.bounded(std::size(separators))];
            ASSERT_TRUE(::mkdir(dir.filePath(path).c_str(), 0755) == 0 || errno == EEXIST);
        }
        path += "f" + std::to_string(k) + ".txt";
        spelled += "f" + std::to_string(k) + ".txt";
        const std::string input = testing::generatedInput(random, random.bounded(40));
        const std::optional<std::vector<std::string>> codes = testing::readmeCodes(input);
        ASSERT_TRUE(codes) << "no limit is passed by so short a file";
        dir.write(path, input);
        arguments.push_back(spelled);
        const std::string below
            = spelled.starts_with('/') ? dir.path().substr(1) + '/' + path : path;
        expected[below] = testing::readmeResultFile(input);
        const size_t count = codes->size();
        verbose += "varomel-convert: \"" + spelled + "\" -> \"out/";
        verbose += below + "\": " + std::to_string(count) + (count == 1 ? " code\n" : " codes\n");
    }
    const Outcome outcome = runIn(dir, arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(testing::firstDifference(outcome.err, verbose), "");
    size_t outputs = 0;
    for (const auto &[name, content] : contentsOf(dir, "out")) {
        if (name.ends_with('/'))
            continue;
        ++outputs;
        const auto found = expected.find(name.substr(4));
        ASSERT_NE(found, expected.end()) << name << " is no FILE's output";
        EXPECT_EQ(testing::firstDifference(content, found->second), "") << name;
    }
    EXPECT_EQ(outputs, expected.size());
}

// With --parents, an absolute FILE goes below the target folder at its whole path. A symbolic
// link below the target folder that leads out of it refuses, in its turn, each FILE whose way
// holds it: nothing is written outside, and the others are converted.
TEST(BatchParents, NoOutputGoesOutsideTheTargetFolder)
{
    TempDir dir;
    fillFolder(dir);
    ASSERT_EQ(::mkdir(dir.filePath("outside").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("../outside", dir.filePath("out/sub").c_str()), 0);
    const std::string absolute = dir.filePath("a.txt");
    const Outcome outcome = runIn(
        dir, {"-q", "-t", "out", "--parents", "sub/c.txt", absolute, "sub/deep/d.txt", "b.txt"});
    EXPECT_EQ(outcome.status, 1);
    const std::string outside = ": with --parents no output goes outside the target folder\n";
    EXPECT_EQ(outcome.err,
              "varomel-convert: cannot convert \"sub/c.txt\": \"out/sub\" is a symbolic link"
                  + outside
                  + "varomel-convert: cannot convert \"sub/deep/d.txt\": \"out/sub\" is a "
                    "symbolic link"
                  + outside);
    EXPECT_EQ(testing::entriesOf(dir.filePath("outside")), std::vector<std::string>());
    EXPECT_EQ(dir.read("out" + absolute), Codes);
    EXPECT_EQ(dir.read("out/b.txt"), Codes);
}

// The folders made get every permission that the umask leaves, as mkdir -p gives them.
TEST(BatchParents, MakesFoldersWithTheUmasksPermissions)
{
    for (const mode_t umask : {mode_t(027), mode_t(002), mode_t(0)}) {
        TempDir dir;
        fillFolder(dir);
        const Outcome outcome = testing::runConverter(
            {.cwd = dir.path(),
             .arguments = {"-q", "-t", "out", "--parents", "sub/deep/d.txt"},
             .umask = umask});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        for (const char *made : {"out/sub", "out/sub/deep"}) {
            struct stat status = {};
            ASSERT_EQ(::lstat(dir.filePath(made).c_str(), &status), 0) << made;
            EXPECT_TRUE(S_ISDIR(status.st_mode)) << made;
            EXPECT_EQ(status.st_mode & 07777, 0777 & ~umask) << made << " under umask " << umask;
        }
    }
}

// Failures among successes: each is reported, the others are converted, the status is 1, and
// an old output of a failed FILE stays as it was.
TEST(BatchFailures, AreReportedAndTheBatchGoesOn)
{
    TempDir dir;
    fillFolder(dir);
    dir.write("long.txt", std::string(250001, '1'));
    dir.write("out/long.txt", "old long\n");
    const Outcome outcome
        = runIn(dir, {"-q", "-t", "out", "missing.txt", "a.txt", "long.txt", "stops.txt", "out"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              "varomel-convert: cannot open \"missing.txt\": No such file or directory\n"
              "varomel-convert: cannot convert \"long.txt\": an item of more than 250000 "
              "characters\n"
              "varomel-convert: cannot open \"out\": it is a directory\n");
    EXPECT_EQ(dir.read("out/a.txt"), Codes);
    EXPECT_EQ(dir.read("out/stops.txt"), StopCodes);
    EXPECT_EQ(dir.read("out/long.txt"), "old long\n");
    EXPECT_FALSE(dir.exists("out/missing.txt"));
}

// Outputs on several file systems in one batch, in every order: each is judged by its own, the
// one on a file system of the system's own refused and the others converted, whichever came
// first. The kernel's setting read as digits (0, 1 or 2) is an input on proc.
TEST(BatchFileSystems, EachOutputIsJudgedByItsOwnFileSystem)
{
    TempDir dir;
    dir.write("a.txt", "0120\n21\n");
    const std::string onProc = "/proc/sys/kernel/randomize_va_space";
    const std::string setting
        = ::access(onProc.c_str(), R_OK) == 0 ? testing::readFile(onProc) : "";
    if (setting != "0\n" && setting != "1\n" && setting != "2\n")
        GTEST_SKIP() << onProc << " holds no digit of a code here";
    // A tmpfs of the user's, where there is one, beside the disk's folder.
    std::vector<std::string> inputs = {"a.txt", onProc};
    const std::string shm = "/dev/shm/varomel-test-" + std::to_string(::getpid());
    // Gone with the test, however a check of it ends.
    const struct Removal
    {
        const std::string &folder;
        ~Removal()
        {
            for (const char *name : {"/in.txt", "/in.txt.codes"})
                ::unlink((folder + name).c_str());
            ::rmdir(folder.c_str());
        }
    } removal {shm};
    if (::mkdir(shm.c_str(), 0700) == 0) {
        testing::writeFile(shm + "/in.txt", "0120\n21\n");
        inputs.push_back(shm + "/in.txt");
    }
    std::sort(inputs.begin(), inputs.end());
    do {
        std::vector<std::string> arguments = {"-q", "--suffix=.codes"};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        std::string order;
        for (const std::string &input : inputs)
            order += ' ' + input;
        const Outcome outcome = runIn(dir, arguments);
        EXPECT_EQ(outcome.status, 1) << order;
        EXPECT_EQ(outcome.err,
                  "varomel-convert: cannot replace \"" + onProc
                      + ".codes\": it is on a system file system\n")
            << order;
        EXPECT_EQ(dir.read("a.txt.codes"), Codes) << order;
        ::unlink(dir.filePath("a.txt.codes").c_str());
        if (inputs.size() > 2) {
            const std::string codes = shm + "/in.txt.codes";
            EXPECT_EQ(::access(codes.c_str(), F_OK) == 0 ? testing::readFile(codes) : "", Codes)
                << order;
            ::unlink(codes.c_str());
        }
    } while (std::next_permutation(inputs.begin(), inputs.end()));
}

// Names as a list gives them: with blanks, a line end and a byte that is not UTF-8; an empty
// name and "-" from the standard input that holds the list fail in their turn.
TEST(BatchList, TakesEveryNameAsItStands)
{
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.filePath("out").c_str(), 0755), 0);
    const std::vector<std::string> names
        = {"two words.txt", "line\nend.txt", "caf\xE9.txt", " lead"};
    std::string list;
    for (const std::string &name : names) {
        dir.write(name, "0120\n21\n");
        list += name + '\0';
    }
    list += std::string("\0-\0", 3);
    const Outcome outcome = runIn(dir, {"-q", "--files0-from=-", "-t", "out"}, list);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "varomel-convert: standard input, entry 5: an empty file name\n"
              "varomel-convert: standard input, entry 6: '-' cannot be read, as standard input "
              "holds the list of names\n");
    for (const std::string &name : names)
        EXPECT_EQ(dir.read("out/" + name), Codes) << name;

    // An empty list names no FILE.
    dir.write("empty", "");
    const Outcome empty = runIn(dir, {"--files0-from=empty", "-t", "out"});
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.err, "varomel-convert: missing FILE\n" + Usage);
    const Outcome missing = runIn(dir, {"--files0-from=nothing", "-t", "out"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              "varomel-convert: cannot open the list of names \"nothing\": No such "
              "file or directory\n");
}

// A list of one name is a run of one FILE, not a batch; an entry there that cannot be converted
// fails all the same, and leaves the result and the output it would have written as they were.
TEST(BatchList, TheOneNameOfAListFailsInItsTurnToo)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::string list;
        std::string err;
    };
    const std::string emptyName = "varomel-convert: standard input, entry 1: an empty file name\n";
    const Case cases[] = {
        {{"--files0-from=-"}, std::string(1, '\0'), emptyName},
        {{"--files0-from=-", "-o", "out.txt"}, std::string(1, '\0'), emptyName},
        {{"-v", "--files0-from=-"},
         std::string("-\0", 2),
         "varomel-convert: standard input, entry 1: '-' cannot be read, as standard input holds "
         "the list of names\n"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        dir.write("Varomel.txt", "old\n");
        dir.write("out.txt", "old out\n");
        const Outcome outcome = runIn(dir, c.arguments, c.list);
        EXPECT_EQ(outcome.status, 1) << c.err;
        EXPECT_EQ(outcome.out, "") << c.err;
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(contentsOf(dir), Files({{"Varomel.txt", "old\n"}, {"out.txt", "old out\n"}}))
            << c.err;
    }
}

// A target that cannot be reached says why, as cp -t does: in a folder of mode 700 that is not
// the user's (one of mode 0 where the tests cannot run as another user), the look at it is
// refused, and that is a usage error, before anything is converted.
TEST(BatchTarget, ThatCannotBeSearchedSaysSo)
{
    TempDir dir;
    fillFolder(dir);
    ASSERT_EQ(::mkdir(dir.filePath("locked").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.filePath("locked/out").c_str(), 0755), 0);
    const Files before = contentsOf(dir);
    const bool asAnother = testing::runsAsAnotherUser();
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(dir.filePath("locked").c_str(), asAnother ? 0700 : 0), 0);
    const Outcome outcome = testing::runConverter(
        {.cwd = dir.path(), .arguments = {"-t", "locked/out", "a.txt"}, .unprivileged = true});
    ASSERT_EQ(::chmod(dir.filePath("locked").c_str(), 0755), 0);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "varomel-convert: target 'locked/out': Permission denied\n" + Usage);
    EXPECT_EQ(contentsOf(dir), before);
}

// The list of names is no output: an output that is its file, named or as standard input, is a
// usage error, as one that is another FILE is, and the list stays as it was.
TEST(BatchList, IsNoOutput)
{
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.filePath("d").c_str(), 0755), 0);
    dir.write("d/a.txt", "0120\n21\n");
    const std::string list("d/a.txt\0", 8);
    dir.write("d/a.txt.c", list);
    const std::string problem = "varomel-convert: the output of 'd/a.txt', 'd/a.txt.c', is the "
                                "list of names given\n"
        + Usage;
    const Outcome named = runIn(dir, {"-S", ".c", "--files0-from=d/a.txt.c"});
    EXPECT_EQ(named.status, 2);
    EXPECT_EQ(named.err, problem);
    const Outcome onStandardInput
        = testing::runConverter({.cwd = dir.path(),
                                 .arguments = {"-S", ".c", "--files0-from=-"},
                                 .standardInputFile = dir.filePath("d/a.txt.c")});
    EXPECT_EQ(onStandardInput.status, 2);
    EXPECT_EQ(onStandardInput.err, problem);
    EXPECT_EQ(dir.read("d/a.txt.c"), list);
    // Elsewhere, it names the FILEs as ever.
    const Outcome elsewhere = runIn(dir, {"-q", "-S", ".codes", "--files0-from=d/a.txt.c"});
    EXPECT_EQ(elsewhere.status, 0) << elsewhere.err;
    EXPECT_EQ(dir.read("d/a.txt.codes"), Codes);
}

// A standard output whose reader has gone ends the batch as it ends a single run: by SIGPIPE,
// or with the write error where the parent ignored it; the output in place stays, and nothing
// after it is converted.
// Count FILEs of "0120\n21\n" in dir, named f1000.txt on, and a folder out/ for their outputs,
// each there already as "old\n" where asked; the FILEs' names.
std::vector<std::string> manyFiles(const TempDir &dir, size_t count, bool oldOutputs)
{
    EXPECT_EQ(::mkdir(dir.filePath("out").c_str(), 0755), 0);
    std::vector<std::string> names;
    for (size_t k = 0; k < count; ++k) {
        names.push_back("f" + std::to_string(1000 + k) + ".txt");
        dir.write(names.back(), "0120\n21\n");
        if (oldOutputs)
            dir.write("out/" + names.back(), "old\n");
    }
    return names;
}

// Outputs are put in place a group at a time, and told after; a reader of the completion lines
// that has gone ends the batch when they are told. The FILEs after the group stay unconverted,
// their old outputs as they were, and nothing else is left.
TEST(BatchPipe, AClosedStandardOutputEndsTheBatch)
{
    // More FILEs than a group takes.
    constexpr size_t Count = conversion::MostHeld + 6;
    for (const bool ignored : {false, true}) {
        TempDir dir;
        const std::vector<std::string> names = manyFiles(dir, Count, true);
        const std::string script = std::string(ignored ? "trap '' PIPE; " : "")
            + "{ sleep 0.5; '" VAROMEL_CONVERT_PATH "' -t out " + testing::join(names, " ")
            + "; } | true; echo \"${PIPESTATUS[0]}\"";
        const testing::ChildOutcome outcome
            = testing::runChild({.cwd = dir.path(), .command = {"/bin/bash", "-c", script}});
        EXPECT_EQ(outcome.out, ignored ? "1\n" : "141\n");
        EXPECT_EQ(outcome.err, ignored ? "varomel-convert: write error: Broken pipe\n" : "");
        EXPECT_EQ(testing::entriesOf(dir.filePath("out")), names) << "something else is left";
        // The converted ones come first, in the order given; the last one is not among them.
        size_t converted = 0;
        while (converted < Count && dir.read("out/" + names[converted]) == Codes)
            ++converted;
        EXPECT_GT(converted, 0U);
        EXPECT_LT(converted, Count);
        for (size_t k = converted; k < Count; ++k)
            EXPECT_EQ(dir.read("out/" + names[k]), "old\n") << names[k];
    }
}

// A completion line says that the output is in place: whoever reads it as it comes finds the
// whole new version there, in a batch of more FILEs than a group takes.
TEST(BatchTold, EachCompletionLineComesOnceItsOutputIsInPlace)
{
    constexpr size_t Count = conversion::MostHeld * 2 + 3;
    TempDir dir;
    const std::vector<std::string> names = manyFiles(dir, Count, true);
    const std::string command = "cd '" + dir.path() + "' && '" VAROMEL_CONVERT_PATH "' -t out "
        + testing::join(names, " ");
    FILE *const lines = ::popen(command.c_str(), "r");
    ASSERT_NE(lines, nullptr);
    size_t told = 0;
    char line[256];
    while (std::fgets(line, sizeof line, lines)) {
        ASSERT_LT(told, Count);
        const std::string output = "out/" + names[told];
        ASSERT_EQ(std::string(line), Saved + output + "   \n");
        EXPECT_EQ(dir.read(output), Codes) << output << " was told before it was in place";
        ++told;
    }
    EXPECT_EQ(::pclose(lines), 0);
    EXPECT_EQ(told, Count);
}

// An output that is written directly (a FIFO here) may block on its reader: the group before
// it is put in place first, so that the ending signals are not held while it waits.
TEST(BatchTold, TheOutputsBeforeOneWrittenDirectlyAreInPlaceBeforeItIsOpened)
{
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.filePath("out").c_str(), 0755), 0);
    for (const char *name : {"a.txt", "pipe", "c.txt"})
        dir.write(name, "0120\n21\n");
    ASSERT_EQ(::mkfifo(dir.filePath("out/pipe").c_str(), 0600), 0);
    const int reader = ::open(dir.filePath("out/pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    Outcome outcome;
    // Joined however the test ends.
    std::jthread run([&] { outcome = runIn(dir, {"-q", "-t", "out", "a.txt", "pipe", "c.txt"}); });
    pollfd ready = {reader, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 20000), 1) << "nothing came through the FIFO";
    const std::string before = dir.exists("out/a.txt") ? dir.read("out/a.txt") : "(none)";
    std::string codes;
    char piece[256];
    for (ssize_t n = 0; (n = ::read(reader, piece, sizeof piece)) != 0;) {
        if (n > 0)
            codes.append(piece, size_t(n));
        else
            ::poll(&ready, 1, 100);
    }
    run.join();
    ::close(reader);
    EXPECT_EQ(before, Codes) << "the output before the FIFO was not in place when it was written";
    EXPECT_EQ(codes, Codes);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(dir.read("out/c.txt"), Codes);
}

// Each held output keeps a descriptor open: under a low limit of open files, fewer are held, or
// none, and every FILE is converted all the same; also where the parent handed many descriptors
// down, which count against the limit.
TEST(BatchLimits, ALowLimitOfOpenFilesConvertsEveryFileAllTheSame)
{
    constexpr size_t Count = conversion::MostHeld + 36;
    const struct
    {
        int limit;
        int inherited; // descriptors open from 10 on when the program starts
    } rows[] = {{20, 0}, {60, 0}, {64, 40}, {100, 80}, {200, 170}};
    for (const auto &[limit, inherited] : rows) {
        const std::string which
            = std::to_string(limit) + " with " + std::to_string(inherited) + " inherited";
        TempDir dir;
        const std::vector<std::string> names = manyFiles(dir, Count, false);
        const std::string script = "ulimit -n " + std::to_string(limit) + " && for fd in $(seq 10 "
            + std::to_string(9 + inherited)
            + "); do eval \"exec $fd</dev/null\"; done && exec '" VAROMEL_CONVERT_PATH
              "' -q -t out "
            + testing::join(names, " ");
        const testing::ChildOutcome outcome
            = testing::runChild({.cwd = dir.path(), .command = {"/bin/bash", "-c", script}});
        EXPECT_EQ(outcome.exitCode(), 0) << which << ": " << outcome.err;
        EXPECT_EQ(testing::entriesOf(dir.filePath("out")), names) << which;
        for (const std::string &name : names)
            EXPECT_EQ(dir.read("out/" + name), Codes) << which << ": " << name;
    }
}

struct StrictCase
{
    const char *name;
    std::string input;
    std::string message; // after "varomel-convert: \"in.txt\": "
};

class Strict : public ::testing::TestWithParam<StrictCase>
{
};

// What would be a note is a failure of the FILE, in every kind of run, and nothing is written
// anywhere: no work file, no codes on standard output or into a FIFO, every old output as it
// was.
TEST_P(Strict, WritesNothingWhereSomeOfTheFileIsLeftUnread)
{
    const StrictCase &c = GetParam();
    TempDir dir;
    dir.write("in.txt", c.input);
    dir.write("Varomel.txt", "old\n");
    dir.write("out.txt", "old out\n");
    ASSERT_EQ(::mkfifo(dir.filePath("fifo").c_str(), 0600), 0);
    const std::string failure
        = "varomel-convert: \"in.txt\": " + c.message + "; nothing was written\n";
    const std::vector<std::vector<std::string>> runs
        = {{"--strict", "in.txt"},
           {"--strict", "-o", "out.txt", "in.txt"},
           {"--strict", "-o", "-", "in.txt"},
           {"--strict", "-o", "/dev/null", "in.txt"},
           {"--strict", "-t", ".", "-S", ".c", "in.txt"}};
    for (const std::vector<std::string> &arguments : runs) {
        const Outcome outcome = runIn(dir, arguments);
        EXPECT_EQ(outcome.status, 1) << arguments[2];
        EXPECT_EQ(outcome.out, "") << arguments[2];
        EXPECT_EQ(outcome.err, failure) << arguments[2];
    }
    // Standard input, and a FIFO that a reader waits on: it is never opened, so the reader
    // sees no writer and reads nothing.
    const Outcome fromStandardInput = runIn(dir, {"--strict", "-o", "-", "-"}, c.input);
    EXPECT_EQ(fromStandardInput.status, 1);
    EXPECT_EQ(fromStandardInput.out, "");
    EXPECT_EQ(fromStandardInput.err,
              "varomel-convert: standard input: " + c.message + "; nothing was written\n");
    std::string fromFifo = "unread";
    std::thread reader([&] { fromFifo = testing::readFile(dir.filePath("fifo")); });
    const Outcome intoFifo = runIn(dir, {"--strict", "-o", "fifo", "in.txt"});
    EXPECT_EQ(intoFifo.status, 1);
    // The reader is let go by a writer that writes nothing.
    testing::writeFile(dir.filePath("fifo"), "");
    reader.join();
    EXPECT_EQ(fromFifo, "");

    EXPECT_EQ(dir.read("Varomel.txt"), "old\n");
    EXPECT_EQ(dir.read("out.txt"), "old out\n");
    EXPECT_EQ(dir.entries(),
              std::vector<std::string>({"Varomel.txt", "fifo", "in.txt", "out.txt"}));

    // Without --strict, the same input is coded as far as it is read.
    EXPECT_EQ(runIn(dir, {"-q", "in.txt"}).status, 0);
    EXPECT_NE(dir.read("Varomel.txt"), "old\n");
}

INSTANTIATE_TEST_SUITE_P(
    Notes, Strict,
    ::testing::Values(StrictCase {"an_empty_item_before_the_end", "12\n\n21\n",
                                  "the coding stopped at the empty item on line 2"},
                      StrictCase {"two_blank_lines_at_the_end", "12\n\n\n",
                                  "the coding stopped at the empty item on line 2"},
                      StrictCase {"more_items_than_may_be_coded", testing::repeated("1\n", 250001),
                                  "only the first 250000 items were read, up to line 250000"}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST(StrictRun, WritesTheWholeFileAsAnyRunDoes)
{
    TempDir dir;
    dir.write("in.txt", "0120\n21\n\n");
    const Outcome outcome = runIn(dir, {"--strict", "-o", "-", "in.txt"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, Codes);
}

} // namespace
} // namespace varomel

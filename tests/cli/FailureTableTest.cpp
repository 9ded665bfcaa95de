// What the user sees when something goes wrong, and what is on disk afterwards: one case per
// row of the README's table "When something goes wrong", run as a process.
#include "runtime/files/ReplacementFile.h"
#include "runtime/text/TextReader.h"
#include "tests/cli/Converter.h"
#include "tests/cli/SyncTrace.h"
#include "tests/support/CaseNames.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestRandom.h"
#include "tests/support/TestTexts.h"
#include "tests/support/Unprivileged.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace varomel {
namespace {

using testing::PrintTo;
using testing::TempDir;

// What the rows expect for the input "0120\n21\n": six characters, six codes. The first character
// has nothing before it and gives X; 0 then 1 gives 010, 1 then 2 gives 011, 2 then 0 gives 101.
// The line end does not start afresh: the 2 of the second item follows the 0 of the first and
// gives 110, and 2 then 1 gives 100.
constexpr const char *Example = "X\n010\n011\n101\n110\n100\n";

// The places of one case: the input side and the current directory of the run.
struct Places
{
    // Kept apart from the current directory, so that the listing taken after the run shows what
    // the run left there and not the input that the case wrote.
    TempDir inputs;
    // Declared before disk, so it is destroyed after it: the file system laid over this directory
    // goes first, while the directory still exists.
    TempDir cwd;
    // A small file system over the current directory, for the cases of a full disk.
    std::unique_ptr<testing::SmallFileSystem> disk;
    // For names that are not UTF-8: the argument and the current directory as bytes, where a
    // case sets them.
    std::optional<std::string> rawArgument;
    // Where this is set, the test compares neither the listing nor the result of cwd, as the run
    // took place elsewhere; the row's verify has to look at the directory itself.
    std::optional<std::string> rawCwd;
    // Standard output goes to a full disk.
    bool fullOutput = false;
    // The most bytes that the run may write to one file (ulimit -f).
    std::optional<rlim_t> fileSizeLimit;
    // What the library loaded into the converter stages (tests/cli/sync_trace.c), for the
    // failures that cannot be made on demand.
    std::vector<std::string> stages;
    // Why the case cannot be shown here, where it cannot.
    std::string skip;
    // Gives a path only and creates nothing, so a row can use it to name a file that is missing.
    std::string input(const std::string &name) const { return inputs.filePath(name); }
    void fillableDisk(int kibibytes)
    {
        // Call this before writing anything into cwd: files written earlier would be hidden
        // beneath the mounted file system, and neither the run nor the checks would see them.
        // Whether the mount worked is asked later by the test, which skips the row if it did not.
        disk = std::make_unique<testing::SmallFileSystem>(cwd.path(), kibibytes);
    }
};

// One row of the table. The rows fill it by position, so the order of the fields is part of how
// they are read. A row that ends after left gets an empty verify, which the test does not call.
struct FailureCase
{
    // Also becomes the name of the test case, through the function at the end of the
    // instantiation. GoogleTest requires it to be unique among the rows and made of letters,
    // digits and underscores.
    const char *name;
    std::function<std::vector<std::string>(Places &)> setUp; // makes the files, gives the arguments
    bool unprivileged; // run as an unprivileged user (root may read and write anything)
    // The expected exit status. It also decides what is expected on standard output: something for
    // 0, nothing for other values. A note on standard error does not make it a failure:
    // random_bytes expects both a note and 0.
    int status;
    // Compared as a whole, not searched for, so an empty string demands that the run says nothing
    // on standard error.
    std::string
        err; // standard error; {input} stands for the input directory, {cwd} for the current
    // nullptr turns the comparison of the content off, and nothing more; whether the file may
    // exist is up to left. So random_bytes gives nullptr although Varomel.txt is there, and so do
    // the rows in which that name is a directory or a link to a FIFO.
    const char *result; // Varomel.txt afterwards; nullptr when there is none
    // Compared element by element, so the names must stand in the order in which the listing gives
    // them; the rows have them in byte order: ".Varomel.txt.*", "Convert.txt", "Varomel.txt",
    // "in.txt". A folder counts as one name, whatever is in it.
    std::vector<std::string> left; // what is in the current directory afterwards
    // Called last, after the general checks, so it may remove files or give back permissions that
    // the set-up took away.
    std::function<void(const Places &)> verify = {}; // what else must hold afterwards
};

using testing::Outcome;

// Runs the converter with the arguments in the directory, as an unprivileged user where asked
// (and the tests run as root).
Outcome run(const std::string &cwd, const std::vector<std::string> &arguments, bool unprivileged,
            const Places *places = nullptr)
{
    // The settings of a case come in through places and are added below. The probe of the test
    // passes none, so that it is a plain run without limits, failing calls or a redirected output.
    testing::ConverterRun converter {.cwd = cwd,
                                     .arguments = arguments,
                                     .unprivileged = unprivileged,
                                     // Bounded: a FIFO or a huge file must not make the run hang.
                                     .timeLimit = std::chrono::seconds(20)};
    // On Linux a write to /dev/full fails with "No space left on device". The output then goes
    // there and not to the test, which is why the test expects to have captured nothing.
    if (places && places->fullOutput)
        converter.standardOutputFile = "/dev/full";
    // The limit goes to the run and is not set in the test process, which has to write larger
    // files itself: the input of file_size_limit has 100000 bytes, the limit is 65536.
    if (places && places->fileSizeLimit)
        converter.limits = {{RLIMIT_FSIZE, *places->fileSizeLimit}};
    if (places && !places->stages.empty())
        converter.environment = testing::syncTraceEnvironment(places->stages);
    return testing::runConverter(converter);
}

// The temporaries of a result have random names; a case names them ".Varomel.txt.*".
std::string withTemporariesNamed(const std::string &text)
{
    // The marker goes into the pattern unescaped, so it must not contain characters that mean
    // something in a regular expression. The count is exact: a name with fewer random characters
    // than the runtime uses does not match and shows up in a comparison as it is.
    static const std::regex temporary("\\.Varomel\\.txt\\." + std::string(runtime::TemporaryMarker)
                                      + "[0-9a-z]{" + std::to_string(runtime::TemporaryRandomLength)
                                      + "}");
    // Replaces each match in the text, so the same function serves a whole message and a single
    // directory entry. Text without a temporary's name comes back unchanged.
    return std::regex_replace(text, temporary, ".Varomel.txt.*");
}

// A private folder that a killed run could have left for Varomel.txt, and its new version.
const std::string KilledRunsLetters(runtime::TemporaryRandomLength, 'k');
// Built from the same marker and length as the pattern in withTemporariesNamed, and 'k' is among
// its letters, so a listing shows this folder as ".Varomel.txt.*". KilledRunsLetters has to be
// defined above it: these strings are initialised in the order of their definition.
const std::string KilledRunsFolder
    = ".Varomel.txt." + std::string(runtime::TemporaryMarker) + KilledRunsLetters;
// Lies inside the folder, so a listing of the current directory does not show it; a case must read
// it to know that it is still there.
const std::string KilledRunsVersion = KilledRunsFolder + "/new-" + KilledRunsLetters;

// The text with every {name} in it replaced by value.
std::string substituted(std::string text, const std::string &name, const std::string &value)
{
    // The search goes on behind the inserted value, so a value that contains the name itself is
    // not replaced again and the loop ends. With "{input}/a" and the value "/tmp/x" the text
    // becomes "/tmp/x/a" and the next search starts at 6. The name must not be empty, as an empty
    // one is found at each position.
    for (size_t at = text.find(name); at != std::string::npos;
         at = text.find(name, at + value.size()))
        text.replace(at, name.size(), value);
    return text;
}

// Needed for {cwd} in the expected messages: the converter names the folder by its path with links
// resolved, which differs from the test's path where the temporary directory lies behind a link.
// {input} is not resolved, as messages repeat the argument as it was given.
std::string realPath(const std::string &path)
{
    // With a null buffer realpath allocates the result, which has to be given back with free(),
    // and returns null when the path cannot be resolved.
    char *real = ::realpath(path.c_str(), nullptr);
    // Copied before the buffer is freed. A path that cannot be resolved is returned as it came, so
    // a comparison shows it rather than an empty text.
    std::string result = real ? real : path;
    ::free(real);
    return result;
}

// chattr's status with the words.
int chattr(const char *flag, const std::string &path)
{
    // A status other than 0 means that the attribute was not changed, for lack of rights or
    // because the file system does not have it; the append-only row then skips itself.
    return testing::runChild(
               {.cwd = "/", .command = {"/usr/bin/chattr", flag, path}, .keepOutput = false})
        .exitCode();
}

// Has to run before the set-up of the case, which may close a directory again with 0555 or 0333;
// run afterwards, it would undo that. chmod is not subject to the umask, so the bits are exactly
// 0777.
void openUp(const Places &places)
{
    // An unprivileged run must reach the directories that the case does not close.
    for (const std::string &dir : {places.inputs.path(), places.cwd.path()})
        ::chmod((dir).c_str(), 0777);
}

// Returns the argument list for a run on the file just written, so that a set-up can end with this
// call. Set-ups that change the file's mode or add an option use or drop the list as they need.
std::vector<std::string> write(Places &p, const std::string &name, const std::string &content)
{
    p.inputs.write(name, content);
    return {p.input(name)};
}

// Holds no state: the directories are local to the test body, so a row starts with empty ones and
// cannot see what another row left.
class FailureTable : public ::testing::TestWithParam<FailureCase>
{
};

// Opens the directories, lets the case set itself up, skips what this machine cannot show, then
// runs the converter once and compares status, messages, output, listing and result before the
// case's own checks. The order matters: the set-up fills in the fields of places that the skips
// and the run read, and the comparisons must see the files before verify may change or remove
// them.
TEST_P(FailureTable, SaysWhatWentWrongAndLosesNothing)
{
    const FailureCase &c = GetParam();
    Places places;
    openUp(places);
    // Must come before the checks for skipping, since it is the set-up that gives a reason to skip
    // or asks for the small disk.
    const std::vector<std::string> arguments = c.setUp(places);
    if (!places.skip.empty())
        GTEST_SKIP() << places.skip;
    if (places.disk && !places.disk->mounted())
        GTEST_SKIP() << places.disk->whyNot();
    // Only root has to change to another user, and that can fail, for example when the user cannot
    // reach the program. Without this probe such a machine would report a wrong status for the row
    // instead of skipping it. A user other than root runs the converter as itself, so there is
    // nothing to try.
    if (c.unprivileged && ::geteuid() == 0) {
        const Outcome probe = run((places.cwd.path()), {"--version"}, true);
        if (probe.status != 0)
            GTEST_SKIP() << "cannot run the program as an unprivileged user: " << probe.err;
    }
    std::vector<std::string> encoded = arguments;
    // Replaces the whole argument list instead of adding to it, so rows that set rawArgument
    // return an empty list.
    if (places.rawArgument)
        encoded = {*places.rawArgument};
    const Outcome outcome
        = run(places.rawCwd.value_or((places.cwd.path())), encoded, c.unprivileged, &places);
    // Ends the test here, because the status and the output of a run that was stopped at the time
    // limit say nothing about the case.
    ASSERT_TRUE(outcome.finished) << "the run hung";
    EXPECT_EQ(outcome.status, c.status);
    const std::string expectedErr = substituted(substituted(c.err, "{input}", places.inputs.path()),
                                                "{cwd}", realPath(places.cwd.path()));
    // Only the actual text has random names to be made uniform; the rows already write
    // ".Varomel.txt.*".
    EXPECT_EQ(withTemporariesNamed(outcome.err), expectedErr);
    // Says two things at once: a run that succeeds must print something, and one that fails must
    // print nothing on standard output, even if the result is in place as in folder_sync_fails.
    EXPECT_EQ(outcome.out.empty(), c.status != 0 || places.fullOutput);
    if (!places.rawCwd) {
        // A folder that the case closed (0333) is opened again to be looked at: as a user
        // other than root, it cannot be listed before.
        ::chmod((places.cwd.path()).c_str(), 0777);
        std::vector<std::string> entries;
        for (const std::string &entry : places.cwd.entries())
            entries.push_back(withTemporariesNamed(entry));
        // Catches surplus files as well as missing ones: a work file or temporary that the run
        // forgot fails the row even when the result is right.
        EXPECT_EQ(entries, c.left);
        if (c.result) {
            EXPECT_EQ(places.cwd.read(std::string("Varomel.txt")), std::string(c.result));
        }
    }
    if (c.verify)
        c.verify(places);
}

std::string randomBytes(size_t size)
{
    std::string bytes(size, '\0');
    testing::TestRandom generator(20261218);
    for (char &byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

// A symbolic link stores a path, while a hard link is a second name of the same file. A hard link
// needs both names on one file system, so the input and current directories of a case must share
// one.
enum class Link { Symbolic, Hard };

// Gives the file at target a second name.
void makeLink(const std::string &target, const std::string &name, Link kind)
{
    // The target has to exist for a hard link, but not for a symbolic one. symlink() keeps the
    // target as it is written, so a relative path would be looked up from the folder of the link
    // and not from that of the test.
    EXPECT_EQ(kind == Link::Hard ? ::link(target.c_str(), name.c_str())
                                 : ::symlink(target.c_str(), name.c_str()),
              0);
}

// The set-up of a link row: the input written, and a link of the kind given to it under name
// in the current directory.
std::function<std::vector<std::string>(Places &)> inputLinkedAs(const char *name, Link kind)
{
    // Captures by value, as the row keeps the function long after this call has returned. Only the
    // pointer of name is copied, so it must point to text that lives on, such as a string literal.
    return [=](Places &p) {
        // The input is written first, since a hard link cannot be made to a file that does not
        // exist yet.
        std::vector<std::string> arguments = write(p, "in.txt", "0120\n21\n");
        makeLink(p.input("in.txt"), p.cwd.filePath(std::string(name)), kind);
        return arguments;
    };
}

// The same with a link to someone else's file, which the run must leave alone.
std::function<std::vector<std::string>(Places &)> otherFileLinkedAs(const char *name, Link kind)
{
    return [=](Places &p) {
        // Lies in the input directory, where the run has no business writing. Only by following
        // the link in the current directory could it change this file.
        p.inputs.write("other.txt", "someone's file\n");
        makeLink(p.input("other.txt"), p.cwd.filePath(std::string(name)), kind);
        return write(p, "in.txt", "0120\n21\n");
    };
}

// Checks of what a case must leave alone.
void keepsOther(const Places &p)
{
    // Notices both ways of spoiling the file: writing through a symbolic link, and writing into or
    // truncating a hard link, which shares its content.
    EXPECT_EQ(p.inputs.read("other.txt"), std::string("someone's file\n"));
}
void keepsInput(const Places &p)
{
    EXPECT_EQ(p.inputs.read("in.txt"), std::string("0120\n21\n"));
    // The content alone would also be right if in.txt had become a link to a copy; the empty link
    // target asks that it still is a file itself.
    EXPECT_EQ(testing::linkTarget(p.input("in.txt")), "");
}
// Returns a check for one mode, to be used as a row's verify or called at once inside a longer
// one.
std::function<void(const Places &)> modeIs(mode_t mode)
{
    return [mode](const Places &p) {
        struct stat info = {};
        // stat follows links, so if Varomel.txt were still a link, this would give the mode of the
        // file it points to. The ASSERT leaves only this function, and is possible here because
        // the function returns nothing.
        ASSERT_EQ(::stat((p.cwd.filePath("Varomel.txt")).c_str(), &info), 0);
        // The mask drops the file type and keeps the permission bits with setuid, setgid and
        // sticky: 0100640 becomes 0640.
        EXPECT_EQ(info.st_mode & 07777, mode);
    };
}

// Files whose names a std::string cannot hold.
void writeRaw(const std::string &path, const std::string &content)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // Returns from this function only; the test goes on, and the run then reports the file as
    // missing.
    ASSERT_GE(fd, 0);
    // Expects a single call to take the whole text, which suits the few bytes written here; a
    // short write counts as a failure.
    EXPECT_EQ(::write(fd, content.c_str(), content.size()), ssize_t(content.size()));
    ::close(fd);
}
std::string readRaw(const std::string &path)
{
    // An exception would end the verify function before it has removed the files whose names need
    // raw bytes. As text, the failure shows in the comparison and the clean-up still runs.
    try {
        return testing::readFile(path);
    } catch (const std::exception &) {
        return "(cannot read)";
    }
}

// The codes of 64 KiB - 1 ones and an invalid byte: one code for each.
const char *pieceEdgeCodes()
{
    // Static, because the row keeps only the pointer. The line has ReadPieceSize - 1 ones and the
    // byte FF: the first 1 gives X, the other ReadPieceSize - 2 ones follow a 1 and give 000, and
    // the invalid byte gives X. With 65536 as the size that is 1 + 65534 + 1 = 65536 codes.
    static const std::string codes
        = "X\n" + testing::repeated("000\n", runtime::ReadPieceSize - 2) + "X\n";
    return codes.c_str();
}

// Says also that Convert.txt and the temporaries are gone. It speaks of the name only: rows in
// which Varomel.txt is a directory or a link use it too.
const std::vector<std::string> OnlyResult {"Varomel.txt"};
const std::vector<std::string> Nothing {};

// The disk of the current directory fills while `fullFile` is written; the old result stays.
FailureCase diskFull(const char *name, int characters, const char *fullFile)
{
    return {name,
            [characters](Places &p) {
                // The disk comes first, so that the old result lies on it and not beneath it. The
                // input goes to the other directory and takes no room here.
                p.fillableDisk(256);
                p.cwd.write("Varomel.txt", "kept\n");
                // The disk has 262144 bytes. With 200000 characters the work file alone would need
                // 400000. With 100000 it needs 200000 and fits, but the result of 400000 does not.
                // Both counts stay below the 250000 characters allowed for one item; a longer line
                // would be refused for its length before the disk is full.
                return write(p, "in.txt", std::string(characters, '1'));
            },
            false,
            1,
            "varomel-convert: cannot write \"" + std::string(fullFile)
                + "\": No space left on device\n",
            "kept\n",
            OnlyResult};
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FailureTable,
    ::testing::Values(
        FailureCase {"input_missing",
                     [](Places &p) { return std::vector<std::string> {p.input("missing.txt")}; }, false, 1,
                     "varomel-convert: cannot open \"{input}/missing.txt\": No such file or "
                     "directory\n",
                     nullptr, Nothing},
        // The input is opened before anything in the folder is touched: a Convert.txt of the
        // user's own stays when the input cannot be opened.
        FailureCase {"input_missing_leaves_the_folder_alone",
                     [](Places &p) {
                         p.cwd.write("Convert.txt", "my notes\n");
                         return std::vector<std::string> {p.input("missing.txt")};
                     },
                     false, 1,
                     "varomel-convert: cannot open \"{input}/missing.txt\": No such file or "
                     "directory\n",
                     nullptr, {"Convert.txt"},
                     [](const Places &p) { EXPECT_EQ(p.cwd.read("Convert.txt"), "my notes\n"); }},
        FailureCase {"input_a_directory",
                     [](Places &p) {
                         // On Linux a directory can be opened for reading and only the read fails,
                         // so the expected words are the converter's own and not those of a system
                         // error.
                         EXPECT_EQ(::mkdir(p.input("folder.txt").c_str(), 0777), 0);
                         return std::vector<std::string> {p.input("folder.txt")};
                     },
                     false, 1,
                     "varomel-convert: cannot open \"{input}/folder.txt\": it is a directory\n",
                     nullptr, Nothing},
        FailureCase {"input_unreadable",
                     [](Places &p) {
                         // The returned arguments are not used, as the mode is still to be
                         // changed. Mode 0 stops only an unprivileged user, hence the true in this
                         // row: root would read the file all the same.
                         write(p, "secret.txt", "0120\n");
                         ::chmod((p.input("secret.txt")).c_str(), 0);
                         return std::vector<std::string> {p.input("secret.txt")};
                     },
                     true, 1,
                     "varomel-convert: cannot open \"{input}/secret.txt\": Permission denied\n",
                     nullptr, Nothing},
        FailureCase {"input_a_fifo_with_no_writer",
                     [](Places &p) {
                         ::mkfifo((p.input("fifo.txt")).c_str(), 0666);
                         // Opening a FIFO for reading normally waits until someone opens it for
                         // writing, and nobody does here. A converter that did so would run into
                         // the time limit and fail the row as hung.
                         return std::vector<std::string> {p.input("fifo.txt")};
                     },
                     false, 1,
                     "varomel-convert: cannot open \"{input}/fifo.txt\": it is not a regular "
                     "file\n",
                     nullptr, Nothing},
        FailureCase {"current_directory_not_writable",
                     [](Places &p) {
                         ::chmod((p.cwd.path()).c_str(), 0555);
                         // Can still be written after the chmod above, as the input lies in the
                         // other directory. In the current one, 0555 lets the run enter and list
                         // but create nothing.
                         return write(p, "in.txt", "0120\n21\n");
                     },
                     true, 1,
                     "varomel-convert: cannot create \"Convert.txt\" in \"{cwd}\": Permission "
                     "denied\n",
                     nullptr, Nothing},
        FailureCase {"current_directory_write_only",
                     [](Places &p) {
                         ::chmod((p.cwd.path()).c_str(), 0333);
                         // With 0333 files can be created and opened by name, but the folder
                         // itself cannot be opened for reading. The row expects full success and
                         // no message, so the converter must not treat that as an error.
                         return write(p, "in.txt", "0120\n21\n");
                     },
                     true, 0, "", Example, OnlyResult,
                     [](const Places &p) {
                         ::chmod((p.cwd.path()).c_str(), 0777);
                     }},
        // A folder that cannot be locked, nor listed by its user, with what looks like a killed
        // run's private folder in it (its new version inside), the user's own: as another run may
        // be using it, a run there leaves it as it is.
        FailureCase {"current_directory_write_only_with_what_a_killed_run_left",
                     [](Places &p) {
                         EXPECT_EQ(::mkdir(p.cwd.filePath(KilledRunsFolder).c_str(), 0700), 0);
                         p.cwd.write(KilledRunsVersion, "X\n");
                         if (::geteuid() == 0) {
                             // Both are given to the user of the run, so that the rights to remove
                             // them are there: if they stay, it is because the converter left
                             // them, not because it was refused. When the tests do not run as
                             // root, the files belong to that user anyway.
                             for (const std::string &name : {KilledRunsFolder, KilledRunsVersion}) {
                                 EXPECT_EQ(::chown(p.cwd.filePath(name).c_str(),
                                                   testing::UnprivilegedUser,
                                                   testing::UnprivilegedUser),
                                           0);
                             }
                         }
                         ::chmod((p.cwd.path()).c_str(), 0333);
                         return write(p, "in.txt", "0120\n21\n");
                     },
                     true, 0, "", Example, {".Varomel.txt.*", "Varomel.txt"},
                     [](const Places &p) {
                         ::chmod((p.cwd.path()).c_str(), 0777);
                         // The listing shows only the folder, so its content has to be checked
                         // here.
                         EXPECT_EQ(p.cwd.read(KilledRunsVersion), "X\n");
                     }},
        // A folder that cannot be locked, with another run's work file in it: a run that fails on
        // its input leaves that file alone.
        FailureCase {"current_directory_write_only_and_the_input_missing",
                     [](Places &p) {
                         p.cwd.write("Convert.txt", "another run's\n");
                         if (::geteuid() == 0) {
                             // As the user's own file in a folder it may write to, the run would
                             // be able to remove it. Its staying therefore shows that the
                             // converter did not try.
                             EXPECT_EQ(::chown(p.cwd.filePath("Convert.txt").c_str(),
                                               testing::UnprivilegedUser, testing::UnprivilegedUser),
                                       0);
                         }
                         ::chmod((p.cwd.path()).c_str(), 0333);
                         return std::vector<std::string> {p.input("missing.txt")};
                     },
                     true, 1,
                     "varomel-convert: cannot open \"{input}/missing.txt\": No such file or "
                     "directory\n",
                     nullptr, {"Convert.txt"},
                     [](const Places &p) {
                         ::chmod((p.cwd.path()).c_str(), 0777);
                         EXPECT_EQ(p.cwd.read("Convert.txt"), "another run's\n");
                     }},
        FailureCase {"input_a_socket",
                     [](Places &p) {
                         const std::string path = (p.input("socket.txt"));
                         sockaddr_un address = {};
                         address.sun_family = AF_UNIX;
                         // The address was zeroed, so the byte after the copied path ends it. The
                         // path must be shorter than sun_path, which has 108 bytes on Linux, so
                         // the temporary directory must not have a long name.
                         std::copy(path.begin(), path.end(), address.sun_path);
                         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                         // bind is what creates the socket in the file system. It stays there
                         // after the descriptor is closed, so the converter meets a socket that
                         // nobody listens on.
                         EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address),
                                          sizeof address),
                                   0);
                         ::close(fd);
                         return std::vector<std::string> {p.input("socket.txt")};
                     },
                     false, 1,
                     "varomel-convert: cannot open \"{input}/socket.txt\": it is not a regular "
                     "file\n",
                     nullptr, Nothing},
        FailureCase {"file_size_limit",
                     [](Places &p) {
                         // The work file takes two bytes a character, so 100000 characters need
                         // 200000 bytes and pass the limit of 65536 in Convert.txt, before the
                         // result is begun. By default the signal that comes with passing the
                         // limit ends a process; the row expects an ordinary error and status 1
                         // instead.
                         p.fileSizeLimit = 64 * 1024;
                         p.cwd.write("Varomel.txt", "kept\n");
                         return write(p, "in.txt", std::string(100000, '1'));
                     },
                     false, 1, "varomel-convert: cannot write \"Convert.txt\": File too large\n",
                     "kept\n", OnlyResult},
        FailureCase {"append_only_current_directory",
                     [](Places &p) {
                         p.cwd.write("Varomel.txt", "kept\n");
                         const std::string dir = (p.cwd.path());
                         // In an append-only directory new names can be made, but none removed or
                         // renamed. So the work file and the new version come into being, the
                         // rename onto Varomel.txt fails, and neither can be cleaned up: three
                         // names remain. The row's verify takes the attribute away again, without
                         // which the directory could not be emptied.
                         if (chattr("+a", p.cwd.path()) != 0)
                             p.skip = std::string("chattr +a needs root and a file system "
                                                     "that has the attribute");
                         return write(p, "in.txt", "0120\n21\n");
                     },
                     false, 1,
                     "varomel-convert: cannot replace \"Varomel.txt\": Operation not permitted; "
                     "\"Convert.txt\" and \".Varomel.txt.*\" are left behind\n",
                     "kept\n", {".Varomel.txt.*", "Convert.txt", "Varomel.txt"},
                     [](const Places &p) { chattr("-a", p.cwd.path()); }},
        FailureCase {"read_error", [](Places &) { return std::vector<std::string> {"/proc/self/mem"}; }, false,
                     1, "varomel-convert: cannot read \"/proc/self/mem\": Input/output error\n",
                     nullptr, Nothing},
        // A work file takes two bytes a character and the result four, on a disk of 256 KiB:
        // 200000 characters fill it with the work file, 100000 with the result.
        diskFull("disk_full_while_the_work_file_is_written", 200000, "Convert.txt"),
        diskFull("disk_full_while_the_result_is_written", 100000, "Varomel.txt"),
        FailureCase {
            "result_read_only",
            [](Places &p) {
                // The folder is writable, so a rename over this file would succeed in spite of its
                // 0444. The row expects the converter to respect the file's own mode and refuse.
                // It runs unprivileged because root is allowed to replace such a file, as a later
                // row shows.
                p.cwd.write("Varomel.txt", "kept\n");
                ::chmod((p.cwd.filePath("Varomel.txt")).c_str(), 0444);
                return write(p, "in.txt", "0120\n21\n");
            },
            true, 1, "varomel-convert: cannot replace \"Varomel.txt\": Permission denied\n",
            "kept\n", OnlyResult},
        FailureCase {"result_a_directory",
                     [](Places &p) {
                         EXPECT_EQ(::mkdir(p.cwd.filePath("Varomel.txt").c_str(), 0777), 0);
                         return write(p, "in.txt", "0120\n21\n");
                     },
                     false, 1,
                     "varomel-convert: cannot create \"Varomel.txt\": it is a directory\n", nullptr,
                     OnlyResult},
        FailureCase {"result_a_link_to_a_fifo",
                     [](Places &p) {
                         ::mkfifo((p.input("fifo")).c_str(), 0666);
                         // Other links under this name are replaced, but one that leads to
                         // something other than a regular file is refused and stays. The row gives
                         // nullptr as the result, so the test does not try to read through the
                         // link, which would wait for a writer.
                         makeLink(p.input("fifo"), p.cwd.filePath("Varomel.txt"), Link::Symbolic);
                         return write(p, "in.txt", "0120\n21\n");
                     },
                     false, 1,
                     "varomel-convert: cannot create \"Varomel.txt\": it is not a regular file\n",
                     nullptr, OnlyResult},
        FailureCase {"work_file_a_hard_link_to_the_input",
                     inputLinkedAs("Convert.txt", Link::Hard),
                     false,
                     1,
                     "varomel-convert: cannot convert \"{input}/in.txt\": it is the work file "
                     "Convert.txt, which the conversion overwrites\n",
                     nullptr,
                     {"Convert.txt"}},
        FailureCase {"work_file_a_symbolic_link_to_the_input",
                     inputLinkedAs("Convert.txt", Link::Symbolic),
                     false,
                     1,
                     "varomel-convert: cannot convert \"{input}/in.txt\": it is the work file "
                     "Convert.txt, which the conversion overwrites\n",
                     nullptr,
                     {"Convert.txt"}},
        FailureCase {"path_with_blanks_and_non_ascii",
                     [](Places &p) {
                         EXPECT_EQ(::mkdir(p.input("my files").c_str(), 0777), 0);
                         // The escapes become valid UTF-8 in the name, unlike the raw byte FF in
                         // the rows for names that are not UTF-8. No message is expected, so a
                         // name like this needs no special treatment by the user.
                         return write(p,
                                      std::string("my files/\u00fcn\u00efc\u00f8d\u00e9 "
                                                     "in.txt"),
                                      "0120\n21\n");
                     },
                     false, 0, "", Example, OnlyResult},
        FailureCase {"relative_path",
                     [](Places &p) {
                         // Written to the current directory because the path is relative to that
                         // of the run, not of the test. The input therefore appears in the list of
                         // what is left.
                         p.cwd.write("in.txt", "0120\n21\n");
                         return std::vector<std::string> {"./in.txt"};
                     },
                     false,
                     0,
                     "",
                     Example,
                     {"Varomel.txt", "in.txt"}},
        FailureCase {"random_bytes",
                     [](Places &p) { return write(p, "noise.bin", randomBytes(4096)); }, false, 0,
                     "varomel-convert: note: \"{input}/noise.bin\": the coding stopped at the "
                     "empty item on line 19; the rest of the file was not read\n",
                     nullptr, OnlyResult},
        FailureCase {"nul_bytes",
                     [](Places &p) {
                         // The length is given because a string made from the pointer alone would
                         // end at the NUL. The literal is split because "\02" would be read as a
                         // single octal escape. The three characters give three X: the first has
                         // nothing before it, the NUL has no code, and the 2 follows a character
                         // without one.
                         return write(p, "nul.txt",
                                      std::string("1\0"
                                                 "2",
                                                 3));
                     },
                     false, 0, "", "X\nX\nX\n", OnlyResult},
        FailureCase {"invalid_utf8",
                     [](Places &p) {
                         // Split so that the digits are not taken as part of the hexadecimal
                         // escape. The five codes are X for the first 0, X for each of the two
                         // invalid bytes, X for the 1 because an invalid byte precedes it, and 011
                         // for 1 then 2.
                         return write(p, "bad.txt",
                                      "0\xFF\xFE"
                                      "12");
                     },
                     false, 0, "", "X\nX\nX\nX\n011\n", OnlyResult},
        FailureCase {"utf16_little_endian",
                     [](Places &p) {
                         // The byte order mark FF FE, then the low byte of each character first:
                         // "0" becomes 30 00. The result must equal that of the same text in
                         // UTF-8.
                         std::string bytes("\xFF\xFE");
                         for (const char c : std::string("0120\n21\n"))
                             bytes += std::string(1, c) + '\0';
                         return write(p, "le.txt", bytes);
                     },
                     false, 0, "", Example, OnlyResult},
        FailureCase {"utf16_big_endian",
                     [](Places &p) {
                         // The same text with the mark FE FF and the high byte first: "0" becomes
                         // 00 30.
                         std::string bytes("\xFE\xFF");
                         for (const char c : std::string("0120\n21\n"))
                             bytes += std::string(1, '\0') + c;
                         return write(p, "be.txt", bytes);
                     },
                     false, 0, "", Example, OnlyResult},
        FailureCase {"cr_line_ends", [](Places &p) { return write(p, "cr.txt", "0120\r21\r"); },
                     false, 0, "", Example, OnlyResult},
        FailureCase {"no_final_line_end", [](Places &p) { return write(p, "end.txt", "0120\n21"); },
                     false, 0, "", Example, OnlyResult},
        FailureCase {"one_gibibyte_single_line",
                     [](Places &p) {
                         // Sparse: a gibibyte of NUL characters on one line, at no cost.
                         p.inputs.write("huge.txt", "");
                         // Extends the empty file to 1073741824 bytes, which read as zeros. As
                         // there is no line end among them, the whole file is one item and passes
                         // the limit of 250000 characters early on; the run must stop there and
                         // leave no work file.
                         EXPECT_EQ(::truncate((p.input("huge.txt")).c_str(),
                                              1 << 30),
                                   0);
                         return std::vector<std::string> {p.input("huge.txt")};
                     },
                     false, 1,
                     "varomel-convert: cannot convert \"{input}/huge.txt\": an item of more than "
                     "250000 characters\n",
                     nullptr, Nothing},
        FailureCase {
            "ten_million_short_lines",
            [](Places &p) { return write(p, "many.txt", testing::repeated("1\n", 10'000'000)); },
            false, 0,
            "varomel-convert: note: \"{input}/many.txt\": only the first 250000 items were "
            "read, up to line 250000; the rest of the file was not read\n",
            nullptr, OnlyResult},
        FailureCase {"work_file_a_symbolic_link_elsewhere",
                     otherFileLinkedAs("Convert.txt", Link::Symbolic),
                     false, 0, "", Example, OnlyResult, keepsOther},
        FailureCase {"work_file_a_hard_link_elsewhere",
                     otherFileLinkedAs("Convert.txt", Link::Hard),
                     false, 0, "", Example, OnlyResult, keepsOther},
        FailureCase {"current_directory_not_writable_with_a_writable_work_file",
                     [](Places &p) {
                         // The file could be opened and written, being the user's own with 0666,
                         // yet the run is expected to fail: the work file is made anew in the
                         // folder, which 0555 forbids, and an old one is not written into.
                         p.cwd.write("Convert.txt", "an old work file\n");
                         // The user's own, as the unprivileged run is that user.
                         if (::geteuid() == 0) {
                             EXPECT_EQ(::chown(p.cwd.filePath("Convert.txt").c_str(),
                                               testing::UnprivilegedUser, testing::UnprivilegedUser),
                                       0);
                         }
                         ::chmod((p.cwd.filePath("Convert.txt")).c_str(), 0666);
                         ::chmod((p.cwd.path()).c_str(), 0555);
                         return write(p, "in.txt", "0120\n21\n");
                     },
                     true, 1,
                     "varomel-convert: cannot create \"Convert.txt\" in \"{cwd}\": Permission "
                     "denied\n",
                     nullptr, {"Convert.txt"},
                     [](const Places &p) {
                         EXPECT_EQ(p.cwd.read("Convert.txt"), std::string("an old work file\n"));
                         ::chmod((p.cwd.path()).c_str(), 0777);
                     }},
        // In a folder that others may write, a Convert.txt of another user's is theirs: it is
        // neither removed nor replaced, whoever converts.
        FailureCase {"work_file_of_another_user",
                     [](Places &p) {
                         p.cwd.write("Convert.txt", "their notes\n");
                         if (::geteuid() != 0) {
                             p.skip = "needs root, to give a file to another user";
                         } else {
                             // The owner must be a user other than UnprivilegedUser, as whom the
                             // run takes place. The folder is open to everyone with 0777, so the
                             // system would let the run remove this file; refusing is the
                             // converter's own decision.
                             EXPECT_EQ(::chown(p.cwd.filePath("Convert.txt").c_str(), 65533, 65533),
                                       0);
                         }
                         return write(p, "in.txt", "0120\n21\n");
                     },
                     true, 1,
                     "varomel-convert: cannot create \"Convert.txt\": it is another user's\n",
                     nullptr, {"Convert.txt"},
                     [](const Places &p) {
                         EXPECT_EQ(p.cwd.read("Convert.txt"), "their notes\n");
                     }},
        // A link is replaced, not written through: whether it may be is the folder's to say, not
        // that of the file it points to, which the user may not write and which stays.
        // The link is no file to take bits from: the result gets the umask's, not the private
        // bits of the file the link points to.
        FailureCase {"result_a_symbolic_link_to_a_private_file",
                     [](Places &p) {
                         p.inputs.write("other.txt", "someone's file\n");
                         ::chmod(p.input("other.txt").c_str(), 0600);
                         makeLink(p.input("other.txt"), p.cwd.filePath("Varomel.txt"),
                                  Link::Symbolic);
                         return write(p, "in.txt", "0120\n21\n");
                     },
                     false, 0, "", Example, OnlyResult,
                     [](const Places &p) {
                         keepsOther(p);
                         // 0644 is 0666 less a umask of 022. Had the bits been taken from the file
                         // behind the link, this would be 0600.
                         modeIs(0644)(p);
                     }},
        FailureCase {"result_a_symbolic_link_to_a_file_the_user_may_not_write",
                     [](Places &p) {
                         p.inputs.write("other.txt", "someone's file\n");
                         ::chmod(p.input("other.txt").c_str(), 0444);
                         makeLink(p.input("other.txt"), p.cwd.filePath("Varomel.txt"),
                                  Link::Symbolic);
                         return write(p, "in.txt", "0120\n21\n");
                     },
                     true, 0, "", Example, OnlyResult,
                     [](const Places &p) {
                         keepsOther(p);
                         // Reading Varomel.txt gives the same content through a link as from a
                         // file, so it is checked separately that the link has been replaced by a
                         // file.
                         EXPECT_EQ(testing::linkTarget(p.cwd.filePath("Varomel.txt")), "");
                     }},
        FailureCase {"result_a_symbolic_link_to_the_input",
                     inputLinkedAs("Varomel.txt", Link::Symbolic),
                     false, 1,
                     "varomel-convert: cannot convert \"{input}/in.txt\": it is the result file "
                     "Varomel.txt under another name, which the conversion replaces\n",
                     nullptr, OnlyResult, keepsInput},
        FailureCase {"input_a_symbolic_link_to_the_result",
                     [](Places &p) {
                         p.cwd.write("Varomel.txt", "0120\n21\n");
                         // The link goes the other way round here: the input leads to the result.
                         // Putting a new result in place would destroy the only copy of the input,
                         // so the run must refuse and leave Varomel.txt with its old content.
                         makeLink(p.cwd.filePath("Varomel.txt"), p.input("in.txt"), Link::Symbolic);
                         return std::vector<std::string> {p.input("in.txt")};
                     },
                     false, 1,
                     "varomel-convert: cannot convert \"{input}/in.txt\": it is the result file "
                     "Varomel.txt under another name, which the conversion replaces\n",
                     "0120\n21\n", OnlyResult},
        FailureCase {"result_a_hard_link_to_the_input",
                     inputLinkedAs("Varomel.txt", Link::Hard),
                     false, 1,
                     "varomel-convert: cannot convert \"{input}/in.txt\": it is the result file "
                     "Varomel.txt under another name, which the conversion replaces\n",
                     "0120\n21\n", OnlyResult, keepsInput},
        FailureCase {"result_chosen_as_the_input",
                     [](Places &p) {
                         // Naming the result itself is allowed, unlike reaching it under another
                         // name as in the rows above. The file is its own input and is replaced by
                         // its conversion.
                         p.cwd.write("Varomel.txt", "0120\n21\n");
                         return std::vector<std::string> {"Varomel.txt"};
                     },
                     false, 0, "", Example, OnlyResult},
        FailureCase {"result_a_symbolic_link_elsewhere",
                     otherFileLinkedAs("Varomel.txt", Link::Symbolic),
                     false, 0, "", Example, OnlyResult,
                     [](const Places &p) {
                         keepsOther(p);
                         EXPECT_EQ(testing::linkTarget(p.cwd.filePath("Varomel.txt")), "");
                     }},
        FailureCase {"result_keeps_its_permissions",
                     [](Places &p) {
                         // The mode 0640 is chosen to differ from the 0644 that a new file gets
                         // with the usual umask, so a result that did not take over the old bits
                         // would be noticed.
                         p.cwd.write("Varomel.txt", "kept\n");
                         ::chmod((p.cwd.filePath("Varomel.txt")).c_str(), 0640);
                         return write(p, "in.txt", "0120\n21\n");
                     },
                     false, 0, "", Example, OnlyResult, modeIs(0640)},
        FailureCase {"result_read_only_replaced_by_root",
                     [](Places &p) {
                         // Only notes the reason; the set-up runs on to its end, and the test
                         // skips the row afterwards.
                         if (::geteuid() != 0)
                             p.skip = "only root may replace a read-only result";
                         p.cwd.write("Varomel.txt", "kept\n");
                         const std::string result = (p.cwd.filePath("Varomel.txt"));
                         ::chmod(result.c_str(), 0444);
                         // Another user's result of that user's input stays that user's.
                         std::vector<std::string> arguments = write(p, "in.txt", "0120\n21\n");
                         const std::string input = (p.input("in.txt"));
                         // Asked again so that a user other than root does not try the chown,
                         // whose failure would overwrite the reason given above. User and group
                         // get different numbers, so that a mix-up of the two shows in the checks
                         // below.
                         if (::geteuid() == 0
                             && (::chown(result.c_str(), 65534, 65533) != 0
                                 || ::chown(input.c_str(), 65534, 65533) != 0))
                             p.skip = "cannot give the files to another user";
                         return arguments;
                     },
                     false, 0, "", Example, OnlyResult,
                     [](const Places &p) {
                         modeIs(0444)(p);
                         struct stat owner = {};
                         ASSERT_EQ(::stat((p.cwd.filePath("Varomel.txt")).c_str(),
                                          &owner),
                                   0);
                         EXPECT_EQ(owner.st_uid, 65534u);
                         EXPECT_EQ(owner.st_gid, 65533u);
                     }},
        FailureCase {"result_of_another_user_replaced_by_root_from_roots_input",
                     [](Places &p) {
                         if (::geteuid() != 0)
                             p.skip = "only root may give a file away";
                         p.cwd.write("Varomel.txt", "kept\n");
                         // The old result is the other user's and open to everyone, while the
                         // input is root's and has 0600. The expected mode is what 0666 and 0600
                         // have in common, and the owner becomes root; keeping the old owner and
                         // bits would hand the private content to that user.
                         const std::string result = (p.cwd.filePath("Varomel.txt"));
                         ::chmod(result.c_str(), 0666);
                         if (::geteuid() == 0 && ::chown(result.c_str(), 65534, 65533) != 0)
                             p.skip = "cannot give the result to another user";
                         std::vector<std::string> arguments = write(p, "in.txt", "0120\n21\n");
                         ::chmod((p.input("in.txt")).c_str(), 0600);
                         return arguments;
                     },
                     false, 0, "", Example, OnlyResult,
                     [](const Places &p) {
                         // Root's private input gives a result that the other user cannot read.
                         modeIs(0600)(p);
                         struct stat owner = {};
                         ASSERT_EQ(::stat((p.cwd.filePath("Varomel.txt")).c_str(),
                                          &owner),
                                   0);
                         EXPECT_EQ(owner.st_uid, 0u);
                     }},
        FailureCase {"roots_result_of_another_group_replaced_by_root_keeps_that_group",
                     [](Places &p) {
                         if (::geteuid() != 0)
                             p.skip = "only root may give a file to another group";
                         p.cwd.write("Varomel.txt", "kept\n");
                         const std::string result = (p.cwd.filePath("Varomel.txt"));
                         ::chmod(result.c_str(), 0664);
                         // Here the owner stays root and only the group is foreign. The bits
                         // common to the result's 0664 and the input's 0644 are 0644, so the group
                         // loses its right to write but keeps reading.
                         if (::geteuid() == 0 && ::chown(result.c_str(), 0, 65533) != 0)
                             p.skip = "cannot give the result to another group";
                         std::vector<std::string> arguments = write(p, "in.txt", "0120\n21\n");
                         ::chmod((p.input("in.txt")).c_str(), 0644);
                         return arguments;
                     },
                     false, 0, "", Example, OnlyResult,
                     [](const Places &p) {
                         // The group stays, and reads what everyone may read of the input.
                         modeIs(0644)(p);
                         struct stat owner = {};
                         ASSERT_EQ(::stat((p.cwd.filePath("Varomel.txt")).c_str(),
                                          &owner),
                                   0);
                         EXPECT_EQ(owner.st_uid, 0u);
                         EXPECT_EQ(owner.st_gid, 65533u);
                     }},
        FailureCase {"invalid_byte_at_the_end_of_a_read_piece",
                     [](Places &p) {
                         // The byte after it is a separator, and the item after the empty one
                         // must not be coded.
                         return write(p, "edge.txt",
                                      std::string(runtime::ReadPieceSize - 1, '1') + "\xFF\n\n2\n");
                     },
                     false, 0,
                     "varomel-convert: note: \"{input}/edge.txt\": the coding stopped at the "
                     "empty item on line 2; the rest of the file was not read\n",
                     pieceEdgeCodes(), OnlyResult},
        FailureCase {"truncated_sequence_at_the_end",
                     [](Places &p) { return write(p, "cut.txt", "12\xE2\x82"); },
                     false, 0, "", "X\n011\nX\nX\n", OnlyResult},
        FailureCase {"input_name_not_utf8",
                     [](Places &p) {
                         // The byte FF does not occur in UTF-8. Since this argument takes the
                         // place of the whole list, the set-up returns an empty one.
                         p.rawArgument = (p.inputs.path()) + "/bad\xFF.txt";
                         writeRaw(*p.rawArgument, "0120\n21\n");
                         return std::vector<std::string> {};
                     },
                     false, 0, "", Example, OnlyResult,
                     [](const Places &p) {
                         EXPECT_EQ(readRaw(*p.rawArgument), std::string("0120\n21\n"));
                         // Done after the content has been read, and before the directory itself
                         // is cleaned up.
                         EXPECT_EQ(::unlink(p.rawArgument->c_str()), 0);
                     }},
        FailureCase {"input_name_not_utf8_missing",
                     [](Places &p) {
                         // The file is deliberately not created. The message has to show the byte
                         // as the four characters \xFF, so that what reaches the terminal is
                         // readable text.
                         p.rawArgument = (p.inputs.path()) + "/bad\xFF.txt";
                         return std::vector<std::string> {};
                     },
                     false, 1,
                     "varomel-convert: cannot open \"{input}/bad\\xFF.txt\": No such file or "
                     "directory\n",
                     nullptr, Nothing},
        FailureCase {"current_directory_name_not_utf8",
                     [](Places &p) {
                         // A directory inside cwd, so the general comparisons do not apply: the
                         // nullptr and the empty list of this row are not looked at, and its
                         // verify does the checking.
                         p.rawCwd = (p.cwd.path()) + "/dir\xFF";
                         EXPECT_EQ(::mkdir(p.rawCwd->c_str(), 0777), 0);
                         return write(p, "in.txt", "0120\n21\n");
                     },
                     false, 0, "", nullptr, Nothing,
                     [](const Places &p) {
                         const std::string dir = *p.rawCwd;
                         EXPECT_EQ(readRaw(dir + "/Varomel.txt"), std::string(Example));
                         // Nothing else is left there; and nothing that a std::string cannot name
                         // stays behind the test.
                         EXPECT_EQ(::unlink((dir + "/Varomel.txt").c_str()), 0);
                         EXPECT_EQ(::rmdir(dir.c_str()), 0) << "the directory is empty";
                     }},
        // The folder cannot be synced once the result is renamed into place: the new result
        // stands, and may not last through a power loss.
        FailureCase {"folder_sync_fails",
                     [](Places &p) {
                         // The error number 5 is EIO on Linux, which gives the "Input/output
                         // error" expected below. Unlike the rows that end with the old content,
                         // this one expects the new result together with status 1, because the
                         // failure comes after the rename.
                         p.stages = {"VAROMEL_FAIL_ONLY=fsync", "VAROMEL_FAIL_CALL=1",
                                     "VAROMEL_FAIL_ERRNO=5"};
                         p.cwd.write("Varomel.txt", "kept\n");
                         return write(p, "in.txt", "0120\n21\n");
                     },
                     false, 1,
                     "varomel-convert: cannot sync the folder \"{cwd}\": Input/output error; "
                     "\"Varomel.txt\" is in place but may not be on the disk\n",
                     Example, OnlyResult},
        // With -k, the new result cannot be given the input's times: it is not put in place.
        FailureCase {"result_times_cannot_be_set",
                     [](Places &p) {
                         // The error number 1 is EPERM, "Operation not permitted". The times are
                         // set before the new version takes the name Varomel.txt, so a failure
                         // here still leaves the old result in place.
                         p.stages = {"VAROMEL_FAIL_ONLY=futimens", "VAROMEL_FAIL_CALL=1",
                                     "VAROMEL_FAIL_ERRNO=1"};
                         p.cwd.write("Varomel.txt", "kept\n");
                         std::vector<std::string> arguments = write(p, "in.txt", "0120\n21\n");
                         // The option goes in front of the path that write() returned.
                         arguments.insert(arguments.begin(), "-k");
                         return arguments;
                     },
                     false, 1,
                     "varomel-convert: cannot set the times of \"Varomel.txt\": Operation not "
                     "permitted\n",
                     "kept\n", OnlyResult},
        FailureCase {"standard_output_full",
                     [](Places &p) {
                         // The conversion itself is finished when the output fails, so the new
                         // result stands, and the status of 1 tells only that the message did not
                         // get through.
                         p.fullOutput = true;
                         return write(p, "in.txt", "0120\n21\n");
                     },
                     false, 1, "varomel-convert: write error: No space left on device\n", Example,
                     OnlyResult}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace varomel

// varomel-convert as a filter, where things go wrong: its output is replaced as Varomel.txt is,
// or left as it was, and the current directory is never touched.
#include "runtime/files/NumberedTextFiles.h"
#include "tests/cli/Converter.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestTexts.h"
#include "tests/support/Unprivileged.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace varomel {
namespace {

using testing::TempDir;

using testing::Outcome;

// The converter in cwd, as an unprivileged user where the tests run as root.
Outcome filter(const TempDir &cwd, const std::vector<std::string> &arguments,
               const std::string &inputFile = {}, mode_t umask = 022)
{
    Outcome outcome = testing::runConverter({.cwd = cwd.path(),
                                             .arguments = arguments,
                                             .unprivileged = true,
                                             .umask = umask,
                                             .standardInputFile = inputFile});
    EXPECT_TRUE(outcome.finished);
    return outcome;
}

class Filter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const TempDir *dir : {&cwd, &elsewhere})
            ::chmod((dir->path()).c_str(), 0777);
        cwd.write(std::string("in.txt"), "0120\n21\n");
        elsewhere.write(std::string("out.txt"), "kept\n");
        for (const std::string &path : {cwd.filePath("in.txt"), elsewhere.filePath("out.txt")})
            ::chmod((path).c_str(), 0666);
    }
    std::string out() const { return elsewhere.filePath(std::string("out.txt")); }

    TempDir cwd;
    TempDir elsewhere;
};

TEST_F(Filter, TheOutputUnderAnotherNameOfTheInputIsRefused)
{
    for (const bool symbolic : {true, false}) {
        const std::string link = (elsewhere.filePath("link.txt"));
        ::unlink(link.c_str());
        const std::string input = (cwd.filePath("in.txt"));
        ASSERT_EQ(symbolic ? ::symlink(input.c_str(), link.c_str())
                           : ::link(input.c_str(), link.c_str()),
                  0);
        const Outcome outcome = filter(cwd, {"-o", elsewhere.filePath("link.txt"), "in.txt"});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err,
                  "varomel-convert: cannot convert \"in.txt\": it is the output file \""
                      + elsewhere.filePath("link.txt")
                      + "\" under another name, which the conversion replaces\n");
        EXPECT_EQ(cwd.read("in.txt"), std::string("0120\n21\n"));
    }
}

TEST_F(Filter, AnOutputFolderThatCannotBeWrittenIsNamedAndTheOutputStays)
{
    if (::geteuid() != 0 && ::access("/", W_OK) == 0)
        GTEST_SKIP() << "permissions do not count here";
    ::chmod((elsewhere.path()).c_str(), 0555);
    const Outcome outcome = filter(cwd, {"-o", out(), "in.txt"});
    ::chmod((elsewhere.path()).c_str(), 0777);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "varomel-convert: cannot create \"" + out() + "\" in \"" + elsewhere.path()
                  + "\": Permission denied\n");
    EXPECT_EQ(elsewhere.read("out.txt"), std::string("kept\n"));
    EXPECT_EQ(cwd.entries(), std::vector<std::string>({"in.txt"}));
}

TEST_F(Filter, AFullDiskLeavesTheOutputAsItWas)
{
    testing::SmallFileSystem disk(elsewhere.path(), 64);
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot();
    ::chmod((elsewhere.path()).c_str(), 0777);
    elsewhere.write(std::string("out.txt"), "kept\n");
    ::chmod((out()).c_str(), 0666);
    cwd.write(std::string("in.txt"), std::string(100000, '1'));
    const Outcome outcome = filter(cwd, {"-o", out(), "in.txt"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "varomel-convert: cannot write \"" + out() + "\": No space left on device\n");
    EXPECT_EQ(elsewhere.read("out.txt"), std::string("kept\n"));
    EXPECT_EQ(elsewhere.entries(), std::vector<std::string>({"out.txt"}));
}

TEST_F(Filter, AReadErrorOnStandardInputIsAFailure)
{
    const Outcome outcome = filter(cwd, {"-o", out(), "-"}, std::string("/"));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              std::string("varomel-convert: cannot read standard input: Is a "
                          "directory\n"));
    EXPECT_EQ(elsewhere.read("out.txt"), std::string("kept\n"));
}

// A pipe whose reader has gone ends the program as it ends other tools: silently, by SIGPIPE
// (status 141 in the shell), after the run has cleaned up; a result already in place stays.
// A parent that ignored SIGPIPE gets the write error and status 1 instead. Both for the codes
// on standard output and for the completion message of a run to Varomel.txt.
TEST_F(Filter, AClosedPipeEndsTheProgramBySigpipeUnlessTheParentIgnoredIt)
{
    cwd.write(std::string("big.txt"), testing::repeated("1\n", 200000));
    const std::string program = VAROMEL_CONVERT_PATH;
    struct PipeCase
    {
        const char *name;
        std::string command; // its standard output goes to a reader that is gone
        bool ignored;
        std::string status;
        std::string err;
    };
    const std::string brokenCodes = "varomel-convert: cannot write standard output: Broken pipe\n";
    const std::string brokenMessage = "varomel-convert: write error: Broken pipe\n";
    // The codes are far more than a pipe holds; the message waits until the reader has gone.
    const PipeCase cases[] = {
        {"codes", "'" + program + "' -o - big.txt", false, "141", ""},
        {"codes, SIGPIPE ignored", "'" + program + "' -o - big.txt", true, "1", brokenCodes},
        // Started with the signal blocked, it still ends by it, silently.
        {"codes, SIGPIPE blocked",
         "python3 -c 'import os, signal, sys; signal.signal(signal.SIGPIPE, signal.SIG_DFL); "
         "signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGPIPE}); "
         "os.execv(sys.argv[1], sys.argv[1:])' '"
             + program + "' -o - big.txt",
         false, "141", ""},
        {"message", "sleep 0.5; '" + program + "' in.txt", false, "141", ""},
        {"message, SIGPIPE ignored", "sleep 0.5; '" + program + "' in.txt", true, "1",
         brokenMessage},
    };
    for (const PipeCase &c : cases) {
        ::unlink((cwd.filePath(std::string("Varomel.txt"))).c_str());
        const std::string script = std::string(c.ignored ? "trap '' PIPE; " : "") + "{ " + c.command
            + "; } | true; echo \"${PIPESTATUS[0]}\"";
        const testing::ChildOutcome outcome
            = testing::runChild({.cwd = (cwd.path()), .command = {"/bin/bash", "-c", script}});
        EXPECT_EQ(outcome.out, c.status + '\n') << c.name;
        EXPECT_EQ(outcome.err, c.err) << c.name;
        if (std::string(c.name).starts_with("message")) {
            EXPECT_EQ(cwd.read(std::string("Varomel.txt")),
                      std::string("X\n010\n011\n101\n110\n100\n"))
                << c.name << ": the result in place stays";
        }
        EXPECT_FALSE(cwd.exists("Convert.txt")) << c.name;
    }
}

// The reading stops where a file's would: an endless pipe is read up to the item limit.
TEST_F(Filter, AnEndlessPipeIsReadUpToTheLimitAndTheRunEnds)
{
    const std::string script = "yes 1 | timeout 20 '" VAROMEL_CONVERT_PATH "' - -o '" + (out())
        + "'; echo \"${PIPESTATUS[1]}\"";
    const testing::ChildOutcome shell
        = testing::runChild({.cwd = (cwd.path()), .command = {"/bin/bash", "-c", script}});
    EXPECT_EQ(shell.out, "  Converted text saved in " + out() + "   \n0\n");
    EXPECT_EQ(shell.err,
              std::string("varomel-convert: note: standard input: only the first 250000 items were "
                          "read, up to line 250000; the rest of the file was not read\n"));
    const std::string codes = elsewhere.read("out.txt");
    EXPECT_EQ(testing::countOf(codes, '\n'), 250000);
    EXPECT_TRUE(codes.starts_with("X\n000\n000\n"));
}

// An output is replaced as Varomel.txt is: it keeps its permissions, less what the input lacks.
TEST_F(Filter, TheOutputIsNeverReadableByMoreUsersThanTheInput)
{
    for (const std::string &path : {cwd.filePath("in.txt"), out()}) {
        // The user the converter runs as owns both.
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown((path).c_str(), testing::UnprivilegedUser, testing::UnprivilegedUser),
                      0);
        }
    }
    ::chmod((cwd.filePath("in.txt")).c_str(), 0600);
    ::chmod((out()).c_str(), 0664);
    const Outcome outcome = filter(cwd, {"-o", out(), "in.txt"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    struct stat info = {};
    ASSERT_EQ(::stat((out()).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// No work file, no lock: a directory held by another conversion does not hold up a filter.
TEST_F(Filter, TheCurrentDirectoryIsLeftAlone)
{
    runtime::NumberedTextFiles holder(cwd.path());
    auto turn = holder.takeFolder(".", {}, nullptr);
    const Outcome outcome = filter(cwd, {"-o", out(), "in.txt"});
    turn.reset();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(elsewhere.read("out.txt"), std::string("X\n010\n011\n101\n110\n100\n"));
    EXPECT_EQ(cwd.entries(), std::vector<std::string>({"in.txt"}));
    EXPECT_EQ(elsewhere.entries(), std::vector<std::string>({"out.txt"}));
}

// Standard input is no file: it lends the output no permissions of its own, which gets the
// umask's bits as a new file does.
TEST_F(Filter, AnOutputFromStandardInputGetsTheUmasksBits)
{
    for (const auto &[umask, expected] :
         {std::pair {mode_t(022), 0644u}, std::pair {mode_t(077), 0600u},
          std::pair {mode_t(0), 0666u}}) {
        ::unlink((out()).c_str());
        // Through a pipe, whose own bits (600) say nothing of who may read what comes through.
        const testing::ChildOutcome outcome
            = testing::runChild({.cwd = (cwd.path()),
                                 .command = {VAROMEL_CONVERT_PATH, "-o", (out()), "-"},
                                 .umask = umask,
                                 .standardInput = std::string("0120\n21\n")});
        EXPECT_EQ(outcome.exitCode(), 0) << outcome.err;
        struct stat info = {};
        ASSERT_EQ(::stat((out()).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, expected) << "umask " << umask;
    }
}

// At a terminal, one Ctrl-D after a line ends the input, as it does for cat: a read of no bytes
// is the end, and is not tried again.
// The codes of in.txt.
const std::string InCodes = "X\n010\n011\n101\n110\n100\n";

// A FIFO opened for reading without waiting for a writer, so that the converter finds a reader.
class FifoReader
{
public:
    explicit FifoReader(const std::string &path)
        : m_fd(::open((path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~FifoReader()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FifoReader(const FifoReader &) = delete;
    FifoReader &operator=(const FifoReader &) = delete;
    bool opened() const { return m_fd >= 0; }
    // What the writers have written and not yet been read (it all fits in the pipe).
    std::string take()
    {
        std::string got;
        char buffer[4096];
        for (ssize_t n = 0; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;)
            got.append(buffer, n);
        return got;
    }

private:
    int m_fd;
};

// A device, a FIFO, a link of the user's to one, or a name of an open descriptor is written
// directly: nothing is made beside it, nothing is renamed over it.
TEST_F(Filter, AnOutputThatIsNotARegularFileIsWrittenDirectly)
{
    const std::string fifo = elsewhere.filePath("fifo");
    ASSERT_EQ(::mkfifo((fifo).c_str(), 0666), 0);
    ::chmod((fifo).c_str(), 0666);
    const std::string link = elsewhere.filePath("to-fifo");
    ASSERT_EQ(::symlink(fifo.c_str(), link.c_str()), 0);
    FifoReader reader(fifo);
    ASSERT_TRUE(reader.opened());
    struct Row
    {
        std::string output;
        std::string out; // standard output
        std::string err; // standard error
        std::string fifo; // what the FIFO got
    };
    const Row rows[] = {
        {"/dev/null", "  Converted text saved in /dev/null   \n", "", ""},
        {"/dev/stderr", "", InCodes, ""},
        {"/proc/self/fd/2", "", InCodes, ""},
        {"/proc/thread-self/fd/1", InCodes, "", ""},
        {fifo, "  Converted text saved in " + (fifo) + "   \n", "", InCodes},
        {link, "  Converted text saved in " + (link) + "   \n", "", InCodes},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.output);
        const Outcome outcome = filter(cwd, {"-o", row.output, "in.txt"});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.out, row.out);
        EXPECT_EQ(outcome.err, row.err);
        EXPECT_EQ(reader.take(), row.fifo);
        EXPECT_EQ(elsewhere.entries(), std::vector<std::string>({"fifo", "out.txt", "to-fifo"}));
        EXPECT_EQ(testing::linkTarget(link), fifo);
    }
    struct stat null = {};
    ASSERT_EQ(::lstat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode));
}

// A name of an open descriptor is written as that descriptor stands: at its offset (here the end
// of a file opened for appending), with nothing renamed, no permissions changed and, as for
// -o -, no completion message.
TEST_F(Filter, ANameOfAnOpenDescriptorIsWrittenAtItsOffset)
{
    const std::string codes = (elsewhere.filePath("codes.txt"));
    elsewhere.write(std::string("codes.txt"), "kept\n");
    ASSERT_EQ(::chmod(codes.c_str(), 0640), 0);
    const testing::ChildOutcome outcome
        = testing::runChild({.cwd = (cwd.path()),
                             .command = {"/bin/sh", "-c", "\"$0\" -o /dev/fd/3 in.txt 3>>\"$1\"",
                                         VAROMEL_CONVERT_PATH, codes}});
    EXPECT_EQ(outcome.exitCode(), 0) << outcome.err;
    EXPECT_EQ(outcome.out, std::string());
    EXPECT_EQ(outcome.err, std::string());
    EXPECT_EQ(elsewhere.read("codes.txt"), "kept\n" + InCodes);
    struct stat info = {};
    ASSERT_EQ(::stat(codes.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(elsewhere.entries(), std::vector<std::string>({"codes.txt", "out.txt"}));
}

TEST_F(Filter, AFifoThatNobodyReadsFailsAtOnce)
{
    const std::string fifo = elsewhere.filePath("fifo");
    ASSERT_EQ(::mkfifo((fifo).c_str(), 0666), 0);
    ::chmod((fifo).c_str(), 0666);
    const Outcome outcome = filter(cwd, {"-o", fifo, "in.txt"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "varomel-convert: cannot write \"" + (fifo) + "\": no program is reading it\n");
    EXPECT_EQ(elsewhere.entries(), std::vector<std::string>({"fifo", "out.txt"}));
}

// A FIFO whose reader is slow is written to the end: far more codes than a pipe holds all
// arrive, in order, though the FIFO was opened without blocking.
TEST_F(Filter, AFifoWithASlowReaderGetsEveryCode)
{
    cwd.write("big.txt", testing::repeated("1\n", 100000));
    const std::string fifo = elsewhere.filePath("slow");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    ::chmod(fifo.c_str(), 0666);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    testing::Child writer(
        {.cwd = cwd.path(), .command = {VAROMEL_CONVERT_PATH, "-q", "-o", fifo, "big.txt"}});
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char buffer[8192];
    while (std::chrono::steady_clock::now() < deadline) {
        const ssize_t n = ::read(reader, buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, static_cast<size_t>(n));
        else if (n == 0 && writer.ended())
            break;
        // Slower than the writer: the pipe fills and the writer waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(reader);
    const testing::ChildOutcome outcome = writer.wait();
    EXPECT_EQ(outcome.exitCode(), 0) << outcome.err;
    EXPECT_EQ(got.size(), 2 + 4 * size_t {99999});
    EXPECT_EQ(testing::firstDifference(got, "X\n" + testing::repeated("000\n", 99999)), "");
}

// The codes give the input's digits away: a FIFO, or a link to a device, that another user put
// where the output goes is not written.
TEST_F(Filter, AFifoOrALinkThatAnotherUserPlantedIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make files that belong to another user";
    constexpr uid_t Stranger = 4242;
    const std::string fifo = elsewhere.filePath("fifo");
    ASSERT_EQ(::mkfifo((fifo).c_str(), 0666), 0);
    ::chmod((fifo).c_str(), 0666);
    const std::string link = elsewhere.filePath("null");
    ASSERT_EQ(::symlink("/dev/null", link.c_str()), 0);
    for (const std::string &path : {fifo, link})
        ASSERT_EQ(::lchown((path).c_str(), Stranger, Stranger), 0);
    FifoReader reader(fifo);
    ASSERT_TRUE(reader.opened());
    for (const std::string &planted : {fifo, link}) {
        const Outcome outcome = filter(cwd, {"-o", planted, "in.txt"});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err,
                  "varomel-convert: cannot create \"" + (planted)
                      + "\": it is not a regular file, and it is another user's\n");
        EXPECT_EQ(reader.take(), std::string());
    }
    EXPECT_EQ(testing::linkTarget(link), "/dev/null");

    // Every link on the whole way counts: a stranger's link to the user's own folder leads the
    // codes into the user's own FIFO there, which the stranger may be reading.
    const std::string own = elsewhere.filePath("own");
    ASSERT_EQ(::mkdir(own.c_str(), 0777), 0);
    ASSERT_EQ(::mkfifo((own + "/p").c_str(), 0666), 0);
    ASSERT_EQ(::chown((own + "/p").c_str(), testing::UnprivilegedUser, testing::UnprivilegedUser),
              0);
    const std::string strangersLink = elsewhere.filePath("to-own");
    ASSERT_EQ(::symlink(own.c_str(), strangersLink.c_str()), 0);
    ASSERT_EQ(::lchown(strangersLink.c_str(), Stranger, Stranger), 0);
    FifoReader ownReader(own + "/p");
    ASSERT_TRUE(ownReader.opened());
    const Outcome outcome = filter(cwd, {"-o", strangersLink + "/p", "in.txt"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "varomel-convert: cannot create \"" + strangersLink
                  + "/p\": it is not a regular file, and it is another user's\n");
    EXPECT_EQ(ownReader.take(), std::string());
}

// Root's /dev/stdout, with standard output a file, is written as standard output: in a mount
// namespace with a /dev of its own, where a fault could not touch the machine's. The namespace's
// /dev is made private before anything is mounted on it, so that nothing reaches the machine's
// (also in a chroot, whose root is no mount point that could be made private).
// As root, in a mount namespace with a /dev of its own: every spelling of a name of an open
// descriptor, a link of the user's to one among them, is that descriptor, written through as
// standard output is or refused where it is open only for reading; the /dev entries stay links.
TEST(StandardOutputByName, EverySpellingOfADescriptorIsThatDescriptor)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a /dev of its own needs root (a private mount namespace)";
    const struct
    {
        const char *command;
        int status;
        const char *err; // after the listing of /dev
        bool codes; // the codes reach the log, which is standard output
    } rows[] = {
        {"\"$0\" -o /dev/stdout in.txt", 0, "", true},
        {"\"$0\" -o /dev/./stdout in.txt", 0, "", true},
        {"\"$0\" -o /dev//fd/1 in.txt", 0, "", true},
        {"\"$0\" -o /dev/../dev/fd/./1 in.txt", 0, "", true},
        {"ln -s /dev/stdout mine && \"$0\" -o mine in.txt", 0, "", true},
        {"\"$0\" -o /dev/stdin in.txt < other.txt", 1,
         "varomel-convert: cannot write \"/dev/stdin\": it is open only for reading\n", false},
        {"\"$0\" -o /dev/./fd/0 in.txt < other.txt", 1,
         "varomel-convert: cannot write \"/dev/./fd/0\": it is open only for reading\n", false},
        {"\"$0\" -o /dev/stdin - < in.txt", 1,
         "varomel-convert: cannot convert standard input: it is the output \"/dev/stdin\"\n",
         false},
    };
    for (const auto &row : rows) {
        TempDir dir;
        dir.write("in.txt", "0120\n21\n");
        dir.write("other.txt", "mine\n");
        dir.write("log", "");
        const std::string script
            = "mount --make-rprivate /dev && mount -t tmpfs none /dev || exit 77\n"
              "ln -s /proc/self/fd/1 /dev/stdout && ln -s /proc/self/fd/0 /dev/stdin\n"
              "ln -s /proc/self/fd /dev/fd\n"
            + std::string(row.command)
            + "; status=$?\n"
              "ls -A /dev >&2; readlink /dev/stdout /dev/stdin /dev/fd >&2\n"
              "exit $status\n";
        const testing::ChildOutcome outcome
            = testing::runChild({.cwd = dir.path(),
                                 .command = {"/usr/bin/unshare", "--mount", "--propagation",
                                             "unchanged", "sh", "-c", script, VAROMEL_CONVERT_PATH},
                                 .standardOutputFile = dir.filePath("log")});
        if (outcome.exitCode() == 77 || testing::contains(outcome.err, "unshare:"))
            GTEST_SKIP() << "no mount namespace here: " << outcome.err;
        EXPECT_EQ(outcome.exitCode(), row.status) << row.command << ": " << outcome.err;
        EXPECT_EQ(outcome.err,
                  std::string(row.err)
                      + "fd\nstdin\nstdout\n/proc/self/fd/1\n/proc/self/fd/0\n"
                        "/proc/self/fd\n")
            << row.command;
        EXPECT_EQ(dir.read("log"), row.codes ? InCodes : "") << row.command;
        EXPECT_EQ(dir.read("in.txt"), "0120\n21\n") << row.command;
        EXPECT_EQ(dir.read("other.txt"), "mine\n") << row.command;
    }
}

// Nothing on a file system of the system's own is ever replaced: those its type names, and
// devtmpfs, whose type is tmpfs's, by the mount table; a tmpfs of the user's is another.
TEST(StandardOutputByName, NothingOnASystemFileSystemIsReplaced)
{
    TempDir dir;
    dir.write("in.txt", "0120\n21\n");
    if (::access("/dev/shm", W_OK) == 0) {
        const std::string shm = "/dev/shm/varomel-test-" + std::to_string(::getpid()) + ".txt";
        const testing::Outcome outcome
            = testing::runConverter({.cwd = dir.path(), .arguments = {"-q", "-o", shm, "in.txt"}});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        ::unlink(shm.c_str());
    }
    for (const char *output :
         {"/sys/varomel-test.txt", "/proc/varomel-test.txt", "/dev/varomel-test.txt"}) {
        const testing::Outcome outcome
            = testing::runConverter({.cwd = dir.path(), .arguments = {"-o", output, "in.txt"}});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err,
                  "varomel-convert: cannot replace \"" + std::string(output)
                      + "\": it is on a system file system\n");
    }
}

TEST(Terminal, OneEndOfFileEndsTheInput)
{
    const char *const script = R"(
import os, pty, select, sys, time
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1], "-", "-o", "-"])
time.sleep(0.3)
os.write(fd, b"1\n")
time.sleep(0.3)
os.write(fd, b"\x04")
seen = b""
deadline = time.time() + 5
while time.time() < deadline:
    done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        break
    if select.select([fd], [], [], 0.1)[0]:
        try:
            seen += os.read(fd, 1024)
        except OSError:
            pass
else:
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    print("still waiting for more input")
    sys.exit(1)
try:
    while select.select([fd], [], [], 0.1)[0]:
        seen += os.read(fd, 1024)
except OSError:
    pass
print(os.waitstatus_to_exitcode(status), repr(seen))
)";
    const testing::ChildOutcome outcome = testing::runChild(
        {.cwd = "/", .command = {"/usr/bin/python3", "-c", script, VAROMEL_CONVERT_PATH}});
    EXPECT_EQ(outcome.exitCode(), 0) << outcome.out << outcome.err;
    EXPECT_TRUE(outcome.out.starts_with("0 ")) << outcome.out;
    // The line typed is echoed; then the one code.
    EXPECT_TRUE(testing::contains(outcome.out, "1\\r\\nX\\r\\n")) << outcome.out;
}

// The input is never its own output through a stream either, however the shell opened it:
// standard input that is the output, and standard output that is the input (>, >> or <>), are
// refused before anything is written, and the input stays byte for byte, as cat refuses it.
TEST(Streams, TheInputIsNeverItsOwnOutputThroughAStream)
{
    const struct
    {
        const char *script;
        const char *err;
    } rows[] = {
        {"\"$0\" -q - -o in.txt < in.txt",
         "cannot convert standard input: it is the output \"in.txt\""},
        {"\"$0\" -q -o - in.txt >> in.txt",
         "cannot write standard output: it is the input \"in.txt\""},
        {"\"$0\" -q -o - in.txt 1<> in.txt",
         "cannot write standard output: it is the input \"in.txt\""},
        {"\"$0\" -q -o /dev/fd/3 in.txt 3>> in.txt",
         "cannot convert \"in.txt\": it is the output file \"/dev/fd/3\" under another name, "
         "which the conversion replaces"},
        {"\"$0\" -q - -o - < in.txt >> in.txt",
         "cannot write standard output: it is the file of standard input"},
    };
    for (const auto &row : rows) {
        TempDir dir;
        dir.write("in.txt", "0120\n21\n");
        const testing::ChildOutcome outcome = testing::runChild(
            {.cwd = dir.path(), .command = {"/bin/sh", "-c", row.script, VAROMEL_CONVERT_PATH}});
        EXPECT_EQ(outcome.exitCode(), 1) << row.script;
        EXPECT_EQ(outcome.err, "varomel-convert: " + std::string(row.err) + "\n") << row.script;
        EXPECT_EQ(dir.read("in.txt"), "0120\n21\n") << row.script;
        EXPECT_EQ(dir.entries(), std::vector<std::string>({"in.txt"})) << row.script;
    }
}

// A standard stream closed when the program starts fails as a closed one does, "Bad file
// descriptor", in every kind of run: nothing the program opens takes its number (the signals'
// descriptor read as the input, say, or written with the completion lines), and the outputs
// that do not go through it are converted.
TEST(Streams, AClosedStandardStreamFailsAsClosed)
{
    const std::string codes = "X\n010\n011\n101\n110\n100\n";
    const struct
    {
        const char *script;
        int status;
        std::string err;
        std::map<std::string, std::optional<std::string>> files;
    } rows[] = {
        {"\"$0\" -o out.txt - <&-",
         1,
         "varomel-convert: cannot read standard input: Bad file descriptor\n",
         {{"out.txt", std::nullopt}}},
        {"\"$0\" -o - in.txt >&-",
         1,
         "varomel-convert: cannot write standard output: Bad file descriptor\n",
         {}},
        {"\"$0\" -t out in.txt >&-",
         1,
         "varomel-convert: write error: Bad file descriptor\n",
         {{"out/in.txt", codes}}},
        {"\"$0\" -i in.txt >&-", 1, "varomel-convert: write error: Bad file descriptor\n", {}},
        {"\"$0\" -o out.txt in.txt 2>&-", 0, "", {{"out.txt", codes}}},
        {"\"$0\" -q -o out.txt in.txt <&- >&- 2>&-", 0, "", {{"out.txt", codes}}},
    };
    for (const auto &row : rows) {
        TempDir dir;
        dir.write("in.txt", "0120\n21\n");
        ASSERT_EQ(::mkdir(dir.filePath("out").c_str(), 0755), 0);
        const testing::ChildOutcome outcome = testing::runChild(
            {.cwd = dir.path(), .command = {"/bin/sh", "-c", row.script, VAROMEL_CONVERT_PATH}});
        EXPECT_EQ(outcome.exitCode(), row.status) << row.script << ": " << outcome.err;
        EXPECT_EQ(outcome.err, row.err) << row.script;
        EXPECT_EQ(dir.read("in.txt"), "0120\n21\n") << row.script;
        for (const auto &[name, content] : row.files) {
            EXPECT_EQ(dir.exists(name), content.has_value()) << row.script << ": " << name;
            if (content && dir.exists(name)) {
                EXPECT_EQ(dir.read(name), *content) << row.script << ": " << name;
            }
        }
    }
}

// The program's own streams never write an input, nor the list of names, however the shell
// opened them, in every kind of run: a stream that is the file of one is written nothing at all,
// that FILE fails in its turn before it is read (said on standard output where the stream is
// standard error), the others of a batch are converted, and every input stays byte for byte. A
// standard error that is a file of no input takes the failures as ever.
TEST(Streams, TheProgramsOwnStreamsNeverWriteAnInput)
{
    const std::string input = "0120\n21\n";
    const std::string codes = "X\n010\n011\n101\n110\n100\n";
    const std::string list("a.txt\0", 6);
    const auto refused = [](const std::string &stream, const std::string &what) {
        return "varomel-convert: cannot write standard " + stream + ": it is " + what + "\n";
    };
    const std::string saved = "  Converted text saved in ";
    const struct
    {
        const char *script;
        int status;
        std::string out;
        std::string err;
        // What must be so afterwards, beside every input as it was: the files there, and those
        // not there (nullopt).
        std::map<std::string, std::optional<std::string>> files;
    } rows[] = {
        {"\"$0\" -o out.txt a.txt >> a.txt",
         1,
         "",
         refused("output", "the input \"a.txt\""),
         {{"out.txt", std::nullopt}}},
        {"\"$0\" -q -o /dev/stdout a.txt >> a.txt",
         1,
         "",
         refused("output", "the input \"a.txt\""),
         {{"Varomel.txt", std::nullopt}}},
        {"\"$0\" a.txt >> a.txt",
         1,
         "",
         refused("output", "the input \"a.txt\""),
         {{"Varomel.txt", std::nullopt}, {"Convert.txt", std::nullopt}}},
        {"\"$0\" - -o out.txt < a.txt >> a.txt",
         1,
         "",
         refused("output", "the file of standard input"),
         {{"out.txt", std::nullopt}}},
        {"\"$0\" -S .c a.txt b.txt 1<> a.txt",
         1,
         "",
         refused("output", "the input \"a.txt\""),
         {{"a.txt.c", std::nullopt}, {"b.txt.c", codes}}},
        {"\"$0\" -q -S .c a.txt b.txt >> a.txt",
         1,
         "",
         refused("output", "the input \"a.txt\""),
         {{"a.txt.c", std::nullopt}, {"b.txt.c", codes}}},
        {"\"$0\" -S .c d1/b.txt d2/a.txt >> d2/a.txt",
         1,
         "",
         refused("output", "the input \"d2/a.txt\""),
         {{"d1/b.txt.c", codes}, {"d2/a.txt.c", std::nullopt}}},
        {"\"$0\" -v -S .c a.txt b.txt 2>> b.txt",
         1,
         saved + "a.txt.c   \nvaromel-convert: \"a.txt\" -> \"a.txt.c\": 6 codes\n"
             + refused("error", "the input \"b.txt\""),
         "",
         {{"a.txt.c", codes}, {"b.txt.c", std::nullopt}}},
        {": > errors.txt; \"$0\" -t out *.txt 2> errors.txt",
         1,
         saved + "out/a.txt   \n" + saved + "out/b.txt   \n"
             + refused("error", "the input \"errors.txt\""),
         "",
         {{"errors.txt", ""}, {"out/a.txt", codes}, {"out/b.txt", codes}}},
        {"\"$0\" -o out.txt a.txt >> a.txt 2>&1", 1, "", "", {{"out.txt", std::nullopt}}},
        {"\"$0\" -S .c a.txt a.txt.c 2>> a.txt",
         2,
         "varomel-convert: the output of 'a.txt', 'a.txt.c', is another FILE given\n"
         "Try 'varomel-convert --help' for more information.\n",
         "",
         {{"a.txt.c", std::nullopt}}},
        {"\"$0\" -t out --files0-from=list >> list",
         1,
         "",
         refused("output", "the list of names \"list\""),
         {{"out/a.txt", std::nullopt}}},
        {"\"$0\" -t out --files0-from=- < list 2>> list",
         1,
         refused("error", "the file of standard input, the list of names"),
         "",
         {{"out/a.txt", std::nullopt}}},
        {"\"$0\" -t out a.txt missing.txt 2> errors.txt",
         1,
         saved + "out/a.txt   \n",
         "",
         {{"errors.txt",
           "varomel-convert: cannot open \"missing.txt\": No such file or directory\n"},
          {"out/a.txt", codes}}},
    };
    for (const auto &row : rows) {
        TempDir dir;
        for (const char *folder : {"d1", "d2", "out"})
            ASSERT_EQ(::mkdir(dir.filePath(folder).c_str(), 0755), 0);
        for (const char *name : {"a.txt", "b.txt", "d1/b.txt", "d2/a.txt"})
            dir.write(name, input);
        dir.write("list", list);
        const testing::ChildOutcome outcome = testing::runChild(
            {.cwd = dir.path(), .command = {"/bin/sh", "-c", row.script, VAROMEL_CONVERT_PATH}});
        EXPECT_EQ(outcome.exitCode(), row.status) << row.script;
        EXPECT_EQ(outcome.out, row.out) << row.script;
        EXPECT_EQ(outcome.err, row.err) << row.script;
        for (const char *name : {"a.txt", "b.txt", "d1/b.txt", "d2/a.txt"})
            EXPECT_EQ(dir.read(name), input) << row.script << ": " << name;
        EXPECT_EQ(dir.read("list"), list) << row.script;
        for (const auto &[name, content] : row.files) {
            EXPECT_EQ(dir.exists(name) ? std::optional(dir.read(name)) : std::nullopt, content)
                << row.script << ": " << name;
        }
    }
}

} // namespace
} // namespace varomel

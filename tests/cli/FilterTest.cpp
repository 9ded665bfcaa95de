// varomel-convert as a filter, where things go wrong: its output is replaced as Varomel.txt is,
// or left as it was, and the current directory is never touched.
#include "runtime/NumberedTextFiles.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varomel {
namespace {

using testing::TempDir;

struct Outcome
{
    int status;
    QByteArray out;
    QByteArray err;
};

// The converter in cwd, as an unprivileged user where the tests run as root (a copy of it that
// such a user can reach, wherever the project was built).
Outcome filter(const TempDir &cwd, const QStringList &arguments, const QString &inputFile = {},
               mode_t umask = 022)
{
    const bool root = ::geteuid() == 0;
    const QByteArray reachable = root ? testing::reachableCopy(VAROMEL_CONVERT_PATH) : QByteArray();
    testing::ChildOptions options {
        .cwd = QFile::encodeName(cwd.path()),
        .command = {reachable.isEmpty() ? QByteArrayLiteral(VAROMEL_CONVERT_PATH) : reachable},
        .umask = umask};
    for (const QString &argument : arguments)
        options.command << QFile::encodeName(argument);
    if (root)
        options.user = testing::Credentials {testing::UnprivilegedUser, testing::UnprivilegedUser};
    options.standardInputFile = QFile::encodeName(inputFile);
    const testing::ChildOutcome outcome = testing::runChild(options);
    EXPECT_TRUE(outcome.exited());
    return {outcome.exitCode(), outcome.out, outcome.err};
}

class Filter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const TempDir *dir : {&cwd, &elsewhere})
            ::chmod(QFile::encodeName(dir->path()).constData(), 0777);
        cwd.write(QStringLiteral("in.txt"), "0120\n21\n");
        elsewhere.write(QStringLiteral("out.txt"), "kept\n");
        for (const QString &path : {cwd.filePath("in.txt"), elsewhere.filePath("out.txt")})
            ::chmod(QFile::encodeName(path).constData(), 0666);
    }
    QString out() const { return elsewhere.filePath(QStringLiteral("out.txt")); }

    TempDir cwd;
    TempDir elsewhere;
};

TEST_F(Filter, TheOutputUnderAnotherNameOfTheInputIsRefused)
{
    for (const bool symbolic : {true, false}) {
        const QByteArray link = QFile::encodeName(elsewhere.filePath("link.txt"));
        ::unlink(link.constData());
        const QByteArray input = QFile::encodeName(cwd.filePath("in.txt"));
        ASSERT_EQ(symbolic ? ::symlink(input.constData(), link.constData())
                           : ::link(input.constData(), link.constData()),
                  0);
        const Outcome outcome = filter(cwd, {"-o", elsewhere.filePath("link.txt"), "in.txt"});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err,
                  QStringLiteral("varomel-convert: cannot convert \"in.txt\": it is "
                                 "the output file \"%1\" under another name, which "
                                 "the conversion replaces\n")
                      .arg(elsewhere.filePath("link.txt"))
                      .toUtf8());
        EXPECT_EQ(cwd.read("in.txt"), QByteArray("0120\n21\n"));
    }
}

TEST_F(Filter, AnOutputFolderThatCannotBeWrittenIsNamedAndTheOutputStays)
{
    if (::geteuid() != 0 && ::access("/", W_OK) == 0)
        GTEST_SKIP() << "permissions do not count here";
    ::chmod(QFile::encodeName(elsewhere.path()).constData(), 0555);
    const Outcome outcome = filter(cwd, {"-o", out(), "in.txt"});
    ::chmod(QFile::encodeName(elsewhere.path()).constData(), 0777);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              QStringLiteral("varomel-convert: cannot create \"%1\" in \"%2\": "
                             "Permission denied\n")
                  .arg(out(), elsewhere.path())
                  .toUtf8());
    EXPECT_EQ(elsewhere.read("out.txt"), QByteArray("kept\n"));
    EXPECT_EQ(cwd.entries(), QStringList({"in.txt"}));
}

TEST_F(Filter, AFullDiskLeavesTheOutputAsItWas)
{
    testing::SmallFileSystem disk(elsewhere.path(), 64);
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot().toStdString();
    ::chmod(QFile::encodeName(elsewhere.path()).constData(), 0777);
    elsewhere.write(QStringLiteral("out.txt"), "kept\n");
    ::chmod(QFile::encodeName(out()).constData(), 0666);
    cwd.write(QStringLiteral("in.txt"), QByteArray(100000, '1'));
    const Outcome outcome = filter(cwd, {"-o", out(), "in.txt"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              QStringLiteral("varomel-convert: cannot write \"%1\": No space left on "
                             "device\n")
                  .arg(out())
                  .toUtf8());
    EXPECT_EQ(elsewhere.read("out.txt"), QByteArray("kept\n"));
    EXPECT_EQ(elsewhere.entries(), QStringList({"out.txt"}));
}

TEST_F(Filter, AReadErrorOnStandardInputIsAFailure)
{
    const Outcome outcome = filter(cwd, {"-o", out(), "-"}, QStringLiteral("/"));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              QByteArray("varomel-convert: cannot read standard input: Is a "
                         "directory\n"));
    EXPECT_EQ(elsewhere.read("out.txt"), QByteArray("kept\n"));
}

// A pipe whose reader has gone ends the program as it ends other tools: silently, by SIGPIPE
// (status 141 in the shell), after the run has cleaned up; a result already in place stays.
// A parent that ignored SIGPIPE gets the write error and status 1 instead. Both for the codes
// on standard output and for the completion message of a run to Varomel.txt.
TEST_F(Filter, AClosedPipeEndsTheProgramBySigpipeUnlessTheParentIgnoredIt)
{
    cwd.write(QStringLiteral("big.txt"), QByteArray("1\n").repeated(200000));
    const QByteArray program = VAROMEL_CONVERT_PATH;
    struct PipeCase
    {
        const char *name;
        QByteArray command; // its standard output goes to a reader that is gone
        bool ignored;
        QByteArray status;
        QByteArray err;
    };
    const QByteArray brokenCodes = "varomel-convert: cannot write standard output: Broken pipe\n";
    const QByteArray brokenMessage = "varomel-convert: write error: Broken pipe\n";
    // The codes are far more than a pipe holds; the message waits until the reader has gone.
    const PipeCase cases[] = {
        {"codes", "'" + program + "' -o - big.txt", false, "141", ""},
        {"codes, SIGPIPE ignored", "'" + program + "' -o - big.txt", true, "1", brokenCodes},
        {"message", "sleep 0.5; '" + program + "' in.txt", false, "141", ""},
        {"message, SIGPIPE ignored", "sleep 0.5; '" + program + "' in.txt", true, "1",
         brokenMessage},
    };
    for (const PipeCase &c : cases) {
        ::unlink(QFile::encodeName(cwd.filePath(QStringLiteral("Varomel.txt"))).constData());
        const QByteArray script = QByteArray(c.ignored ? "trap '' PIPE; " : "") + "{ " + c.command
            + "; } | true; echo \"${PIPESTATUS[0]}\"";
        const testing::ChildOutcome outcome = testing::runChild(
            {.cwd = QFile::encodeName(cwd.path()), .command = {"/bin/bash", "-c", script}});
        EXPECT_EQ(outcome.out, c.status + '\n') << c.name;
        EXPECT_EQ(outcome.err, c.err) << c.name;
        if (QByteArray(c.name).startsWith("message")) {
            EXPECT_EQ(cwd.read(QStringLiteral("Varomel.txt")),
                      QByteArray("X\n010\n011\n101\n110\n100\n"))
                << c.name << ": the result in place stays";
        }
        EXPECT_FALSE(cwd.entries().contains(QStringLiteral("Convert.txt"))) << c.name;
    }
}

// The reading stops where a file's would: an endless pipe is read up to the item limit.
TEST_F(Filter, AnEndlessPipeIsReadUpToTheLimitAndTheRunEnds)
{
    const QByteArray script = "yes 1 | timeout 20 '" VAROMEL_CONVERT_PATH "' - -o '"
        + QFile::encodeName(out()) + "'; echo \"${PIPESTATUS[1]}\"";
    const testing::ChildOutcome shell = testing::runChild(
        {.cwd = QFile::encodeName(cwd.path()), .command = {"/bin/bash", "-c", script}});
    EXPECT_EQ(shell.out,
              QStringLiteral("  Converted text saved in %1   \n0\n").arg(out()).toUtf8());
    EXPECT_EQ(shell.err,
              QByteArray("varomel-convert: note: standard input: only the first 250000 items were "
                         "read, up to line 250000; the rest of the file was not read\n"));
    const QByteArray codes = elsewhere.read("out.txt");
    EXPECT_EQ(codes.count('\n'), 250000);
    EXPECT_TRUE(codes.startsWith("X\n000\n000\n"));
}

// An output is replaced as Varomel.txt is: it keeps its permissions, less what the input lacks.
TEST_F(Filter, TheOutputIsNeverReadableByMoreUsersThanTheInput)
{
    for (const QString &path : {cwd.filePath("in.txt"), out()}) {
        // The user the converter runs as owns both.
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), testing::UnprivilegedUser,
                              testing::UnprivilegedUser),
                      0);
        }
    }
    ::chmod(QFile::encodeName(cwd.filePath("in.txt")).constData(), 0600);
    ::chmod(QFile::encodeName(out()).constData(), 0664);
    const Outcome outcome = filter(cwd, {"-o", out(), "in.txt"});
    EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(out()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// No work file, no lock: a directory held by another conversion does not hold up a filter.
TEST_F(Filter, TheCurrentDirectoryIsLeftAlone)
{
    runtime::NumberedTextFiles holder(cwd.bytes());
    holder.lockDirectory(".");
    const Outcome outcome = filter(cwd, {"-o", out(), "in.txt"});
    holder.unlockDirectory();
    EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
    EXPECT_EQ(elsewhere.read("out.txt"), QByteArray("X\n010\n011\n101\n110\n100\n"));
    EXPECT_EQ(cwd.entries(), QStringList({"in.txt"}));
    EXPECT_EQ(elsewhere.entries(), QStringList({"out.txt"}));
}

// Standard input is no file: it lends the output no permissions of its own, which gets the
// umask's bits as a new file does.
TEST_F(Filter, AnOutputFromStandardInputGetsTheUmasksBits)
{
    for (const auto &[umask, expected] :
         {std::pair {mode_t(022), 0644u}, std::pair {mode_t(077), 0600u},
          std::pair {mode_t(0), 0666u}}) {
        ::unlink(QFile::encodeName(out()).constData());
        // Through a pipe, whose own bits (600) say nothing of who may read what comes through.
        const testing::ChildOutcome outcome = testing::runChild(
            {.cwd = QFile::encodeName(cwd.path()),
             .command = {VAROMEL_CONVERT_PATH, "-o", QFile::encodeName(out()), "-"},
             .umask = umask,
             .standardInput = QByteArrayLiteral("0120\n21\n")});
        EXPECT_EQ(outcome.exitCode(), 0) << outcome.err.toStdString();
        struct stat info = {};
        ASSERT_EQ(::stat(QFile::encodeName(out()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, expected) << "umask " << umask;
    }
}

// At a terminal, one Ctrl-D after a line ends the input, as it does for cat: a read of no bytes
// is the end, and is not tried again.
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
    EXPECT_EQ(outcome.exitCode(), 0) << outcome.out.toStdString() << outcome.err.toStdString();
    EXPECT_TRUE(outcome.out.startsWith("0 ")) << outcome.out.toStdString();
    // The line typed is echoed; then the one code.
    EXPECT_TRUE(outcome.out.contains("1\\r\\nX\\r\\n")) << outcome.out.toStdString();
}

} // namespace
} // namespace varomel

// What the user sees when something goes wrong, and what is on disk afterwards: one case per
// row of the README's table "When something goes wrong", run as a process.
#include "support/FakeServices.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace varomel {
namespace {

using testing::TempDir;

constexpr const char *Example = "X\n010\n011\n101\n110\n100\n";

// The places of one case: the input side and the current directory of the run.
struct Places
{
    TempDir inputs;
    TempDir cwd;
    // A small file system over the current directory, for the cases of a full disk.
    std::unique_ptr<testing::SmallFileSystem> disk;
    QString input(const QString &name) const { return inputs.filePath(name); }
    void fillableDisk(int kibibytes)
    {
        disk = std::make_unique<testing::SmallFileSystem>(cwd.path(), kibibytes);
    }
};

struct FailureCase
{
    const char *name;
    std::function<QStringList(Places &)> setUp; // makes the files, gives the arguments
    bool unprivileged; // run as an unprivileged user (root may read and write anything)
    int status;
    QString err; // standard error; {input} stands for the input directory
    const char *result; // Varomel.txt afterwards; nullptr when there is none
    QStringList left; // what is in the current directory afterwards
};

void PrintTo(const FailureCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

// setpriv, when the tests run as root, so that permissions count.
QStringList unprivilegedPrefix()
{
    if (::geteuid() != 0)
        return {};
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
            QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
            QStringLiteral("--")};
}

struct Outcome
{
    bool finished;
    int status;
    QByteArray out;
    QByteArray err;
};

Outcome run(const QString &cwd, const QStringList &arguments, bool unprivileged)
{
    QStringList command = unprivileged ? unprivilegedPrefix() : QStringList();
    command << QStringLiteral(VAROMEL_CONVERT_PATH) << arguments;
    QProcess process;
    process.setWorkingDirectory(cwd);
    process.start(command.takeFirst(), command);
    // Bounded: a FIFO or a huge file must not make the run hang.
    const bool finished = process.waitForFinished(20000);
    if (!finished)
        process.kill();
    process.waitForFinished();
    return {finished, process.exitCode(), process.readAllStandardOutput(),
            process.readAllStandardError()};
}

void openUp(const Places &places)
{
    // An unprivileged run must reach the directories that the case does not close.
    for (const QString &dir : {places.inputs.path(), places.cwd.path()})
        ::chmod(QFile::encodeName(dir).constData(), 0777);
}

QStringList write(Places &p, const QString &name, const QByteArray &content)
{
    p.inputs.write(name, content);
    return {p.input(name)};
}

class FailureTable : public ::testing::TestWithParam<FailureCase>
{
};

TEST_P(FailureTable, SaysWhatWentWrongAndLosesNothing)
{
    const FailureCase &c = GetParam();
    Places places;
    openUp(places);
    const QStringList arguments = c.setUp(places);
    if (places.disk && !places.disk->mounted())
        GTEST_SKIP() << places.disk->whyNot().toStdString();
    if (c.unprivileged && ::geteuid() == 0) {
        const Outcome probe = run(places.cwd.path(), {QStringLiteral("--version")}, true);
        if (probe.status != 0)
            GTEST_SKIP() << "cannot run the program as an unprivileged user: "
                         << probe.err.toStdString();
    }
    const Outcome outcome = run(places.cwd.path(), arguments, c.unprivileged);
    ASSERT_TRUE(outcome.finished) << "the run hung";
    EXPECT_EQ(outcome.status, c.status);
    QString expectedErr = c.err;
    expectedErr.replace(QStringLiteral("{input}"), places.inputs.path());
    EXPECT_EQ(QString::fromUtf8(outcome.err), expectedErr);
    EXPECT_EQ(outcome.out.isEmpty(), c.status != 0);
    EXPECT_EQ(places.cwd.entries(), c.left);
    if (c.result) {
        EXPECT_EQ(places.cwd.read(QStringLiteral("Varomel.txt")), QByteArray(c.result));
    }
}

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(20261218);
    for (char &byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

const QStringList OnlyResult {"Varomel.txt"};
const QStringList Nothing {};

// The disk of the current directory fills while `fullFile` is written; the old result stays.
FailureCase diskFull(const char *name, int characters, const char *fullFile)
{
    return {name,
            [characters](Places &p) {
                p.fillableDisk(256);
                p.cwd.write("Varomel.txt", "kept\n");
                return write(p, "in.txt", QByteArray(characters, '1'));
            },
            false,
            1,
            QStringLiteral("varomel-convert: cannot write \"%1\": No space left on device\n")
                .arg(QLatin1String(fullFile)),
            "kept\n",
            OnlyResult};
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FailureTable,
    ::testing::Values(
        FailureCase {"input_missing",
                     [](Places &p) { return QStringList {p.input("missing.txt")}; }, false, 1,
                     "varomel-convert: cannot open \"{input}/missing.txt\": No such file or "
                     "directory\n",
                     nullptr, Nothing},
        FailureCase {"input_a_directory",
                     [](Places &p) {
                         QDir(p.inputs.path()).mkdir("folder.txt");
                         return QStringList {p.input("folder.txt")};
                     },
                     false, 1,
                     "varomel-convert: cannot open \"{input}/folder.txt\": it is a directory\n",
                     nullptr, Nothing},
        FailureCase {"input_unreadable",
                     [](Places &p) {
                         write(p, "secret.txt", "0120\n");
                         ::chmod(QFile::encodeName(p.input("secret.txt")).constData(), 0);
                         return QStringList {p.input("secret.txt")};
                     },
                     true, 1,
                     "varomel-convert: cannot open \"{input}/secret.txt\": Permission denied\n",
                     nullptr, Nothing},
        FailureCase {"input_a_fifo_with_no_writer",
                     [](Places &p) {
                         ::mkfifo(QFile::encodeName(p.input("fifo.txt")).constData(), 0666);
                         return QStringList {p.input("fifo.txt")};
                     },
                     false, 1,
                     "varomel-convert: cannot open \"{input}/fifo.txt\": it is not a regular "
                     "file\n",
                     nullptr, Nothing},
        FailureCase {"current_directory_not_writable",
                     [](Places &p) {
                         ::chmod(QFile::encodeName(p.cwd.path()).constData(), 0555);
                         return write(p, "in.txt", "0120\n21\n");
                     },
                     true, 1, "varomel-convert: cannot create \"Convert.txt\": Permission denied\n",
                     nullptr, Nothing},
        FailureCase {"read_error", [](Places &) { return QStringList {"/proc/self/mem"}; }, false,
                     1, "varomel-convert: cannot read \"/proc/self/mem\": Input/output error\n",
                     nullptr, Nothing},
        // A work file takes two bytes a character and the result four, on a disk of 256 KiB:
        // 200000 characters fill it with the work file, 100000 with the result.
        diskFull("disk_full_while_the_work_file_is_written", 200000, "Convert.txt"),
        diskFull("disk_full_while_the_result_is_written", 100000, "Varomel.txt"),
        FailureCase {
            "result_read_only",
            [](Places &p) {
                p.cwd.write("Varomel.txt", "kept\n");
                ::chmod(QFile::encodeName(p.cwd.filePath("Varomel.txt")).constData(), 0444);
                return write(p, "in.txt", "0120\n21\n");
            },
            true, 1, "varomel-convert: cannot replace \"Varomel.txt\": Permission denied\n",
            "kept\n", OnlyResult},
        FailureCase {"result_a_directory",
                     [](Places &p) {
                         QDir(p.cwd.path()).mkdir("Varomel.txt");
                         return write(p, "in.txt", "0120\n21\n");
                     },
                     false, 1,
                     "varomel-convert: cannot create \"Varomel.txt\": it is a directory\n", nullptr,
                     OnlyResult},
        FailureCase {"result_a_link_to_a_fifo",
                     [](Places &p) {
                         ::mkfifo(QFile::encodeName(p.input("fifo")).constData(), 0666);
                         QFile::link(p.input("fifo"), p.cwd.filePath("Varomel.txt"));
                         return write(p, "in.txt", "0120\n21\n");
                     },
                     false, 1,
                     "varomel-convert: cannot create \"Varomel.txt\": it is not a regular file\n",
                     nullptr, OnlyResult},
        FailureCase {"work_file_a_hard_link_to_the_input",
                     [](Places &p) {
                         const QStringList arguments = write(p, "in.txt", "0120\n21\n");
                         EXPECT_EQ(
                             ::link(QFile::encodeName(p.input("in.txt")).constData(),
                                    QFile::encodeName(p.cwd.filePath("Convert.txt")).constData()),
                             0);
                         return arguments;
                     },
                     false,
                     1,
                     "varomel-convert: cannot convert \"{input}/in.txt\": it is the work file "
                     "Convert.txt, which the conversion overwrites\n",
                     nullptr,
                     {"Convert.txt"}},
        FailureCase {"work_file_a_symbolic_link_to_the_input",
                     [](Places &p) {
                         const QStringList arguments = write(p, "in.txt", "0120\n21\n");
                         QFile::link(p.input("in.txt"), p.cwd.filePath("Convert.txt"));
                         return arguments;
                     },
                     false,
                     1,
                     "varomel-convert: cannot convert \"{input}/in.txt\": it is the work file "
                     "Convert.txt, which the conversion overwrites\n",
                     nullptr,
                     {"Convert.txt"}},
        FailureCase {"path_with_blanks_and_non_ascii",
                     [](Places &p) {
                         QDir(p.inputs.path()).mkdir(QStringLiteral("my files"));
                         return write(p,
                                      QStringLiteral("my files/\u00fcn\u00efc\u00f8d\u00e9 "
                                                     "in.txt"),
                                      "0120\n21\n");
                     },
                     false, 0, "", Example, OnlyResult},
        FailureCase {"relative_path",
                     [](Places &p) {
                         p.cwd.write("in.txt", "0120\n21\n");
                         return QStringList {"./in.txt"};
                     },
                     false,
                     0,
                     "",
                     Example,
                     {"Varomel.txt", "in.txt"}},
        FailureCase {"random_bytes",
                     [](Places &p) { return write(p, "noise.bin", randomBytes(4096)); }, false, 0,
                     "", nullptr, OnlyResult},
        FailureCase {"nul_bytes",
                     [](Places &p) {
                         return write(p, "nul.txt",
                                      QByteArray("1\0"
                                                 "2",
                                                 3));
                     },
                     false, 0, "", "X\nX\nX\n", OnlyResult},
        FailureCase {"invalid_utf8",
                     [](Places &p) {
                         return write(p, "bad.txt",
                                      "0\xFF\xFE"
                                      "12");
                     },
                     false, 0, "", "X\nX\nX\nX\n011\n", OnlyResult},
        FailureCase {"utf16_little_endian",
                     [](Places &p) {
                         const QString text = QStringLiteral("0120\n21\n");
                         return write(p, "le.txt",
                                      "\xFF\xFE"
                                          + QByteArray(reinterpret_cast<const char *>(text.utf16()),
                                                       text.size() * 2));
                     },
                     false, 0, "", Example, OnlyResult},
        FailureCase {"utf16_big_endian",
                     [](Places &p) {
                         QByteArray bytes("\xFE\xFF");
                         for (const char c : QByteArray("0120\n21\n"))
                             bytes += QByteArray(1, '\0') + c;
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
                         EXPECT_EQ(::truncate(QFile::encodeName(p.input("huge.txt")).constData(),
                                              1 << 30),
                                   0);
                         return QStringList {p.input("huge.txt")};
                     },
                     false, 1,
                     "varomel-convert: cannot convert \"{input}/huge.txt\": an item of more than "
                     "250000 characters\n",
                     nullptr, Nothing},
        FailureCase {
            "ten_million_short_lines",
            [](Places &p) { return write(p, "many.txt", QByteArray("1\n").repeated(10'000'000)); },
            false, 0, "", nullptr, OnlyResult}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace varomel

// varomel-convert as a process: what it prints where, and its exit status.
#include "QtPrinters.h"
#include "TempDir.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace varomel {
namespace {

using testing::TempDir;

struct Outcome
{
    int status;
    QByteArray out;
    QByteArray err;
};

Outcome runConvert(const TempDir &dir, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(QStringLiteral(VAROMEL_CONVERT_PATH), arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

TEST(ConvertProcess, ConvertsTheExampleIntoTheCurrentDirectory)
{
    TempDir dir;
    dir.write("my input.txt", "0120\n21\n");
    const Outcome outcome = runConvert(dir, {"my input.txt"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, QByteArray("  Converted text saved in Varomel.txt   \n"));
    EXPECT_EQ(outcome.err, QByteArray());
    EXPECT_EQ(dir.read("Varomel.txt"), QByteArray("X\n010\n011\n101\n110\n100\n"));
    EXPECT_EQ(dir.entries(), QStringList({"Varomel.txt", "my input.txt"}));
}

struct ArgumentsCase
{
    const char *name;
    QStringList arguments;
    int status;
    const char *out; // standard output starts with this
    const char *err; // standard error starts with this
};

void PrintTo(const ArgumentsCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

class ConvertArguments : public ::testing::TestWithParam<ArgumentsCase>
{
};

TEST_P(ConvertArguments, ExitsWithItsStatusAndPrintsOnTheRightStream)
{
    TempDir dir;
    dir.write("-dash.txt", "12");
    dir.write("stops.txt", "12\n\n21\n");
    const ArgumentsCase &c = GetParam();
    const Outcome outcome = runConvert(dir, c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_TRUE(outcome.out.startsWith(c.out)) << outcome.out.toStdString();
    EXPECT_TRUE(outcome.err.startsWith(c.err)) << outcome.err.toStdString();
    if (*c.out == '\0') {
        EXPECT_EQ(outcome.out, QByteArray());
    }
    if (*c.err == '\0') {
        EXPECT_EQ(outcome.err, QByteArray());
    }
    if (c.status != 0) {
        EXPECT_FALSE(dir.exists("Varomel.txt"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ConvertArguments,
    ::testing::Values(
        ArgumentsCase {"help", {"--help"}, 0, "Usage: varomel-convert FILE\n", ""},
        ArgumentsCase {"quiet_leaves_out_the_note",
                       {"-q", "stops.txt"},
                       0,
                       "  Converted text saved in Varomel.txt   \n",
                       ""},
        ArgumentsCase {"note_after_the_completion_message",
                       {"stops.txt"},
                       0,
                       "  Converted text saved in Varomel.txt   \n",
                       "varomel-convert: note: the coding stopped at the empty item on line 2; "
                       "the rest of the file was not read\n"},
        ArgumentsCase {"version", {"--version"}, 0, "varomel-convert " VAROMEL_VERSION "\n", ""},
        ArgumentsCase {"missing_operand", {}, 2, "", "varomel-convert: missing FILE\n"},
        ArgumentsCase {"two_operands", {"a", "b"}, 2, "", "varomel-convert: too many operands: b"},
        ArgumentsCase {
            "unknown_option", {"--fast"}, 2, "", "varomel-convert: unknown option --fast"},
        ArgumentsCase {"empty_path", {""}, 2, "Select File for converting\n", ""},
        ArgumentsCase {"missing_file",
                       {"missing.txt"},
                       1,
                       "",
                       "varomel-convert: cannot open \"missing.txt\": No such file or "
                       "directory\n"},
        ArgumentsCase {
            "directory", {"."}, 1, "", "varomel-convert: cannot open \".\": it is a directory\n"},
        ArgumentsCase {"dash_name_after_double_dash",
                       {"--", "-dash.txt"},
                       0,
                       "  Converted text saved in Varomel.txt   \n",
                       ""}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST(ConvertProcess, HelpListsEveryOption)
{
    TempDir dir;
    const Outcome outcome = runConvert(dir, {"--help"});
    for (const char *option : {"-q, --quiet", "-h, --help", "-V, --version", "  --  "})
        EXPECT_TRUE(outcome.out.contains(option)) << option;
}

// A write error on standard output is an error, whatever was written there.
TEST(ConvertProcess, AFullStandardOutputIsAWriteError)
{
    for (const QStringList &arguments : {QStringList {"--help"}, QStringList {"--version"}}) {
        TempDir dir;
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
        process.start(QStringLiteral(VAROMEL_CONVERT_PATH), arguments);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 1) << arguments.join(' ').toStdString();
        EXPECT_EQ(process.readAllStandardError(),
                  QByteArray("varomel-convert: write error: No space left on device\n"));
    }
}

} // namespace
} // namespace varomel

// -k, --keep-date: every output that is a file gets its FILE's modification and access times, to
// the nanosecond, in every kind of run; a run without -k gives it the time of its writing; and
// where there is no date to keep (standard input) or nothing is replaced (standard output, a
// device, a FIFO), nothing changes and nothing fails.
#include "tests/cli/Converter.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestTexts.h"

#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace varomel {
namespace {

using testing::TempDir;

const std::string Codes = "X\n010\n011\n101\n110\n100\n";

struct Times
{
    timespec accessed;
    timespec modified;
};

bool operator==(const timespec &first, const timespec &second)
{
    return first.tv_sec == second.tv_sec && first.tv_nsec == second.tv_nsec;
}

std::string shown(const timespec &time)
{
    return std::to_string(time.tv_sec) + '.' + std::to_string(time.tv_nsec);
}

// The times of the file, read without reading the file (which would change its access time).
Times timesOf(const std::string &path)
{
    struct stat info = {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return {info.st_atim, info.st_mtim};
}

// Times years in the past, each input's its own, down to the nanosecond, the access time
// older than the modification time.
Times pastTimes(int input)
{
    return {{1000000000 + input * 1000, 100000000 + input * 7 + 1},
            {1100000000 + input * 1000, 900000000 + input * 11 + 3}};
}

void setTimes(const std::string &path, const Times &times)
{
    const timespec both[2] = {times.accessed, times.modified};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), both, 0), 0) << path;
}

// The inputs of a run, each with its output; one output per input.
struct Row
{
    const char *name;
    std::vector<std::string> arguments; // before the inputs
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
};

std::vector<std::string> manyInputs(const char *folder, int count)
{
    std::vector<std::string> names;
    names.reserve(size_t(count));
    for (int k = 0; k < count; ++k)
        names.push_back(std::string(folder) + "/m" + std::to_string(k) + ".txt");
    return names;
}

// The same names in another folder.
std::vector<std::string> inFolder(const std::string &folder, std::vector<std::string> names)
{
    for (std::string &name : names)
        name.replace(0, name.find('/'), folder);
    return names;
}

// Over the kinds of output that are files: a plain run's Varomel.txt, -o FILE, a batch of -t
// (more outputs than one group holds) and of --suffix (one group for each folder). As a plain
// user: the new version is the user's own, whose times the user may set.
TEST(KeepDate, EveryOutputFileGetsItsInputsTimesWithKAndItsOwnWithout)
{
    const Row rows[] = {
        {"plain", {}, {"in.txt"}, {"Varomel.txt"}},
        {"output", {"-o", "out.txt"}, {"in.txt"}, {"out.txt"}},
        {"output_elsewhere", {"-o", "out/x.txt"}, {"sub/two.txt"}, {"out/x.txt"}},
        {"target_groups",
         {"-t", "out"},
         manyInputs("many", 70),
         inFolder("out", manyInputs("many", 70))},
        {"suffix_folders",
         {"-S", ".c"},
         {"in.txt", "sub/two.txt", "three.txt", "sub/four.txt"},
         {"in.txt.c", "sub/two.txt.c", "three.txt.c", "sub/four.txt.c"}},
    };
    for (const Row &row : rows) {
        for (const bool keep : {true, false}) {
            const std::string what = std::string(row.name) + (keep ? " -k" : "");
            TempDir dir;
            for (const char *folder : {"", "/out", "/sub", "/many"}) {
                ::mkdir((dir.path() + folder).c_str(), 0777);
                ::chmod((dir.path() + folder).c_str(), 0777);
            }
            for (size_t k = 0; k < row.inputs.size(); ++k) {
                dir.write(row.inputs[k], "0120\n21\n");
                setTimes(dir.filePath(row.inputs[k]), pastTimes(int(k)));
            }
            // An old output, with times of its own.
            dir.write(row.outputs.front(), "old\n");
            ::chmod(dir.filePath(row.outputs.front()).c_str(), 0666);
            setTimes(dir.filePath(row.outputs.front()), pastTimes(500));
            std::vector<std::string> arguments = row.arguments;
            if (keep)
                arguments.insert(arguments.begin(), "-k");
            arguments.insert(arguments.end(), row.inputs.begin(), row.inputs.end());
            const std::time_t started = std::time(nullptr);
            const testing::Outcome outcome = testing::runConverter(
                {.cwd = dir.path(), .arguments = arguments, .unprivileged = true});
            ASSERT_EQ(outcome.status, 0) << what << ": " << outcome.err;
            for (size_t k = 0; k < row.outputs.size(); ++k) {
                const std::string &output = row.outputs[k];
                const Times times = timesOf(dir.filePath(output));
                const Times input = pastTimes(int(k));
                if (keep) {
                    EXPECT_TRUE(times.modified == input.modified)
                        << what << ": " << output << " modified " << shown(times.modified);
                    EXPECT_TRUE(times.accessed == input.accessed)
                        << what << ": " << output << " accessed " << shown(times.accessed);
                } else {
                    EXPECT_GE(times.modified.tv_sec, started) << what << ": " << output;
                    EXPECT_FALSE(times.accessed == input.accessed) << what << ": " << output;
                }
                EXPECT_EQ(dir.read(output), Codes) << what << ": " << output;
            }
        }
    }
}

// Where there is no date to keep, or nothing is replaced, -k changes nothing: standard input
// (even one that is a file), standard output, a device and a FIFO.
TEST(KeepDate, WithoutADateToKeepOrAFileToReplaceNothingChanges)
{
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    dir.write("in.txt", "0120\n21\n");
    ::chmod(dir.filePath("in.txt").c_str(), 0666);
    setTimes(dir.filePath("in.txt"), pastTimes(1));
    const std::string fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    ::chmod(fifo.c_str(), 0666);
    setTimes(fifo, pastTimes(2));
    const struct
    {
        const char *name;
        std::vector<std::string> arguments;
        bool fromInput; // standard input is in.txt
        std::string out; // what standard output gets
    } rows[] = {
        {"standard_input",
         {"-k", "-", "-o", "out.txt"},
         true,
         "  Converted text saved in out.txt   \n"},
        {"standard_output", {"-k", "-o", "-", "in.txt"}, false, Codes},
        {"device",
         {"-k", "-o", "/dev/null", "in.txt"},
         false,
         "  Converted text saved in /dev/null   \n"},
        {"fifo", {"-k", "-o", "fifo", "in.txt"}, false, "  Converted text saved in fifo   \n"},
    };
    for (const auto &row : rows) {
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        const std::time_t started = std::time(nullptr);
        const testing::Outcome outcome = testing::runConverter(
            {.cwd = dir.path(),
             .arguments = row.arguments,
             .unprivileged = true,
             .standardInputFile = row.fromInput ? dir.filePath("in.txt") : std::string()});
        char buffer[256];
        const ssize_t got = ::read(reader, buffer, sizeof buffer);
        ::close(reader);
        EXPECT_EQ(outcome.status, 0) << row.name << ": " << outcome.err;
        EXPECT_EQ(outcome.err, "") << row.name;
        EXPECT_EQ(outcome.out, row.out) << row.name;
        EXPECT_EQ(got, row.name == std::string("fifo") ? ssize_t(Codes.size()) : 0) << row.name;
        if (row.fromInput) {
            EXPECT_GE(timesOf(dir.filePath("out.txt")).modified.tv_sec, started);
            EXPECT_EQ(dir.read("out.txt"), Codes);
        }
        // What is written directly keeps its own times: none is the input's.
        const Times input = pastTimes(1);
        for (const std::string &written : {fifo, std::string("/dev/null")}) {
            const Times times = timesOf(written);
            EXPECT_FALSE(times.modified == input.modified) << row.name << ": " << written;
            EXPECT_FALSE(times.accessed == input.accessed) << row.name << ": " << written;
        }
    }
}

} // namespace
} // namespace varomel

// Who may read a result, tried on real users: for every user, being able to read the result
// implies being able to read the input, across a folder whose group new files take (setgid),
// an old result in another group, access control lists on the input and on the old result, and
// a folder's default list. As root, which can act as all of them.
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestTexts.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varomel {
namespace {

using testing::Credentials;
using testing::TempDir;

constexpr gid_t InputGroup = 41100;
constexpr gid_t ShareGroup = 41200;
constexpr uid_t NamedInInput = 41004;
constexpr uid_t NamedInDefault = 41005;

// The owner converts; the others only read.
const Credentials Owner {41001, InputGroup, {ShareGroup}};
const std::vector<std::pair<const char *, Credentials>> Readers = {
    {"owner", Owner},
    {"member of the share only", {41002, ShareGroup}},
    {"member of the input's group only", {41003, InputGroup}},
    {"named in the input's list", {NamedInInput, 41999}},
    {"named in the folder's default list", {NamedInDefault, 41999}},
    {"unrelated", {41006, 41999}},
};

// Whether the user can open the file for reading, asked of the system as that user.
bool canRead(const Credentials &user, const std::string &path)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<gid_t> groups {user.gid};
        groups.insert(groups.end(), user.groups.begin(), user.groups.end());
        if (::setgroups(groups.size(), groups.data()) != 0
            || ::setresgid(user.gid, user.gid, user.gid) != 0
            || ::setresuid(user.uid, user.uid, user.uid) != 0)
            ::_exit(2);
        ::_exit(::access(path.c_str(), R_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// setfacl's status with the words.
int runSetfacl(const std::vector<std::string> &arguments)
{
    std::vector<std::string> command = {"/usr/bin/setfacl"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return testing::runChild({.cwd = "/", .command = command, .keepOutput = false}).exitCode();
}

void setfacl(const std::vector<std::string> &arguments)
{
    ASSERT_EQ(runSetfacl(arguments), 0) << testing::join(arguments, " ");
}

void own(const std::string &path, uid_t uid, gid_t gid, mode_t mode)
{
    ASSERT_EQ(::chown(path.c_str(), uid, gid), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

TEST(Readers, NobodyReadsAResultWhoCannotReadItsInput)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to act as several users";
    if (runSetfacl({"--version"}) != 0)
        GTEST_SKIP() << "setfacl (Debian's acl) is not installed";
    const std::string program = testing::reachableCopy(VAROMEL_CONVERT_PATH);
    if (program.empty())
        GTEST_SKIP() << "no folder that every user can reach could be made for the program";
    {
        // The tests' folders are made where the lists are to be set: their file system must
        // keep them (some that a package build runs on do not).
        TempDir probe;
        probe.write("probe", "");
        if (runSetfacl({"-m", "u:41006:r", probe.filePath("probe")}) != 0)
            GTEST_SKIP() << "the file system of the tests' folders keeps no access control lists";
    }

    enum class Folder { Plain, SetGroup, DefaultList };
    enum class Old { None, InTheShare, WithAList };
    int runs = 0;
    int readByOthers = 0;
    for (const Folder folder : {Folder::Plain, Folder::SetGroup, Folder::DefaultList}) {
        for (const mode_t inputMode : {0600, 0640, 0644, 0604}) {
            for (const bool inputList : {false, true}) {
                for (const Old old : {Old::None, Old::InTheShare, Old::WithAList}) {
                    for (const bool workFileRun : {true, false}) {
                        TempDir top;
                        const std::string &base = top.path();
                        ::chmod(base.c_str(), 0755);
                        const std::string inputs = base + "/inputs";
                        const std::string out = base + "/out";
                        ASSERT_EQ(::mkdir(inputs.c_str(), 0755), 0);
                        ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
                        own(inputs, Owner.uid, InputGroup, 0755);
                        own(out, Owner.uid, ShareGroup, folder == Folder::SetGroup ? 02775 : 0775);
                        if (folder == Folder::DefaultList)
                            setfacl(
                                {"-d", "-m", "u:" + std::to_string(NamedInDefault) + ":r", out});
                        const std::string input = inputs + "/in.txt";
                        testing::writeFile(input, "0120\n21\n");
                        own(input, Owner.uid, InputGroup, inputMode);
                        if (inputList)
                            setfacl({"-m", "u:" + std::to_string(NamedInInput) + ":r", input});
                        const std::string resultName = workFileRun ? "Varomel.txt" : "codes.txt";
                        const std::string result = out + "/" += resultName;
                        if (old != Old::None) {
                            testing::writeFile(result, "old\n");
                            own(result, Owner.uid, old == Old::InTheShare ? ShareGroup : InputGroup,
                                0664);
                            if (old == Old::WithAList)
                                setfacl({"-m", "u:41006:rw", result});
                        }
                        testing::ChildOptions options;
                        options.cwd = workFileRun ? out : inputs;
                        options.command = {program};
                        if (!workFileRun)
                            options.command.insert(options.command.end(), {"-o", result});
                        options.command.push_back(input);
                        options.user = Owner;
                        options.umask = 0;
                        const testing::ChildOutcome outcome = testing::runChild(options);
                        const std::string what = "folder " + std::to_string(int(folder))
                            + ", input " + std::to_string(inputMode)
                            + (inputList ? " with a list" : "") + ", old "
                            + std::to_string(int(old)) + (workFileRun ? ", work-file run" : ", -o");
                        ASSERT_EQ(outcome.exitCode(), 0) << what << ": " << outcome.err;
                        ++runs;
                        for (const auto &[who, user] : Readers) {
                            const bool readsResult = canRead(user, result);
                            EXPECT_TRUE(!readsResult || canRead(user, input))
                                << what << ": " << who << " reads the result but not the input";
                            readByOthers += readsResult && user.uid != Owner.uid ? 1 : 0;
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(runs, 144);
    // The rule does not simply keep everyone out.
    EXPECT_GT(readByOthers, 0);
}

} // namespace
} // namespace varomel

// Who may read a result, tried on real users: for every user, being able to read the result
// implies being able to read the input, across a folder whose group new files take (setgid),
// an old result in another group, access control lists on the input and on the old result, and
// a folder's default list. As root, which can act as all of them.
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <QProcess>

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
bool canRead(const Credentials &user, const QByteArray &path)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<gid_t> groups {user.gid};
        groups.insert(groups.end(), user.groups.begin(), user.groups.end());
        if (::setgroups(groups.size(), groups.data()) != 0
            || ::setresgid(user.gid, user.gid, user.gid) != 0
            || ::setresuid(user.uid, user.uid, user.uid) != 0)
            ::_exit(2);
        ::_exit(::access(path.constData(), R_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void setfacl(const QStringList &arguments)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("setfacl"), arguments), 0)
        << arguments.join(u' ').toStdString();
}

void own(const QByteArray &path, uid_t uid, gid_t gid, mode_t mode)
{
    ASSERT_EQ(::chown(path.constData(), uid, gid), 0);
    ASSERT_EQ(::chmod(path.constData(), mode), 0);
}

TEST(Readers, NobodyReadsAResultWhoCannotReadItsInput)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to act as several users";
    if (QProcess::execute(QStringLiteral("setfacl"), {QStringLiteral("--version")}) != 0)
        GTEST_SKIP() << "setfacl (Debian's acl) is not installed";
    const QByteArray program = testing::reachableCopy(VAROMEL_CONVERT_PATH);
    if (program.isEmpty())
        GTEST_SKIP() << "no folder that every user can reach could be made for the program";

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
                        const QByteArray base = QFile::encodeName(top.path());
                        ::chmod(base.constData(), 0755);
                        const QByteArray inputs = base + "/inputs";
                        const QByteArray out = base + "/out";
                        ASSERT_EQ(::mkdir(inputs.constData(), 0755), 0);
                        ASSERT_EQ(::mkdir(out.constData(), 0755), 0);
                        own(inputs, Owner.uid, InputGroup, 0755);
                        own(out, Owner.uid, ShareGroup, folder == Folder::SetGroup ? 02775 : 0775);
                        if (folder == Folder::DefaultList)
                            setfacl({"-d", "-m", QStringLiteral("u:%1:r").arg(NamedInDefault),
                                     QFile::decodeName(out)});
                        const QByteArray input = inputs + "/in.txt";
                        {
                            QFile file(QFile::decodeName(input));
                            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                            file.write("0120\n21\n");
                        }
                        own(input, Owner.uid, InputGroup, inputMode);
                        if (inputList)
                            setfacl({"-m", QStringLiteral("u:%1:r").arg(NamedInInput),
                                     QFile::decodeName(input)});
                        const QByteArray resultName = workFileRun ? "Varomel.txt" : "codes.txt";
                        const QByteArray result = out + '/' + resultName;
                        if (old != Old::None) {
                            QFile file(QFile::decodeName(result));
                            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                            file.write("old\n");
                            file.close();
                            own(result, Owner.uid, old == Old::InTheShare ? ShareGroup : InputGroup,
                                0664);
                            if (old == Old::WithAList)
                                setfacl({"-m", QStringLiteral("u:41006:rw"),
                                         QFile::decodeName(result)});
                        }
                        testing::ChildOptions options;
                        options.cwd = workFileRun ? out : inputs;
                        options.command = {program};
                        if (!workFileRun)
                            options.command << "-o" << result;
                        options.command << input;
                        options.user = Owner;
                        options.umask = 0;
                        const testing::ChildOutcome outcome = testing::runChild(options);
                        const std::string what = "folder " + std::to_string(int(folder))
                            + ", input " + std::to_string(inputMode)
                            + (inputList ? " with a list" : "") + ", old "
                            + std::to_string(int(old)) + (workFileRun ? ", work-file run" : ", -o");
                        ASSERT_EQ(outcome.exitCode(), 0)
                            << what << ": " << outcome.err.toStdString();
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

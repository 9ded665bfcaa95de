// Who may read a result: the rule on its own, on a table of the facts that decide it, and the
// system's form of an access control list read into it.
#include "runtime/files/ResultAccess.h"
#include "tests/support/CaseNames.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace varomel::runtime {
namespace {

// Checks which owner, group and mode a result gets, given its input, the file as created, an old
// result, the running user and the umask. Rows of such facts go through resultAccess, and the
// whole outcome is compared, so a wrong owner fails as a wrong mode does. The last test builds
// access control lists as raw bytes, has applyAccessControlList fold them into a FileAccess, and
// passes some of these on to resultAccess, which ties the two halves together.
constexpr uid_t Alice = 1001;
constexpr uid_t Bob = 1002;
constexpr gid_t AliceGroup = 1001;
constexpr gid_t Share = 2000;

struct AccessCase
{
    const char *name;
    ResultFacts facts;
    ResultAccess expected;
};

using testing::PrintTo;

// The named bits default to 7, the value that also remains when a list names nobody, so a plain
// call describes a file that no named user or group narrows. A row passes 0 to say that someone
// named cannot read.
FileAccess file(uid_t owner, gid_t group, unsigned mode, unsigned namedUsers = 7,
                unsigned namedGroups = 7)
{
    return {owner, group, mode, namedUsers, namedGroups};
}

// By default Alice runs with umask 022 and there is no old result, which leaves a new result at
// most 0666 & ~022 = 0644.
ResultFacts facts(std::optional<FileAccess> input, FileAccess created,
                  std::optional<FileAccess> old = std::nullopt, uid_t user = Alice,
                  unsigned umask = 022)
{
    return {input, created, old, user, umask};
}

class ResultAccessRule : public ::testing::TestWithParam<AccessCase>
{
};

// Readers of the result are judged by what they are to the input. Members of Share may be mere
// others there, so 0640 gives them nothing while 0644 lets them read. With 0604 the input's own
// group is shut out, but its members would be others to a result in Share, so that result stays
// 0600.
TEST_P(ResultAccessRule, NobodyReadsTheResultWhoCannotReadTheInput)
{
    EXPECT_EQ(resultAccess(GetParam().facts), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResultAccessRule,
    ::testing::Values(
        AccessCase {"a_new_result_gets_the_umasks_bits",
                    facts(file(Alice, AliceGroup, 0644), file(Alice, AliceGroup, 0600)),
                    {Alice, AliceGroup, 0644}},
        AccessCase {"a_stream_lends_nothing_of_its_own",
                    facts(std::nullopt, file(Alice, AliceGroup, 0600), std::nullopt, Alice, 002),
                    {Alice, AliceGroup, 0664}},
        AccessCase {"a_private_input_gives_a_private_result",
                    facts(file(Alice, AliceGroup, 0600), file(Alice, AliceGroup, 0600)),
                    {Alice, AliceGroup, 0600}},
        AccessCase {"the_inputs_group_reads_it_in_the_same_group",
                    facts(file(Alice, AliceGroup, 0640), file(Alice, AliceGroup, 0600)),
                    {Alice, AliceGroup, 0640}},
        AccessCase {"a_setgid_folders_group_does_not_read_a_group_private_input",
                    facts(file(Alice, AliceGroup, 0640), file(Alice, Share, 0600)),
                    {Alice, Share, 0600}},
        AccessCase {"an_input_everyone_reads_may_be_read_by_another_group",
                    facts(file(Alice, AliceGroup, 0644), file(Alice, Share, 0600)),
                    {Alice, Share, 0644}},
        AccessCase {"others_only_where_the_inputs_group_reads_it_too_in_another_group",
                    facts(file(Alice, AliceGroup, 0604), file(Alice, Share, 0600)),
                    {Alice, Share, 0600}},
        AccessCase {"the_old_results_bits_no_more_than_the_input_allows",
                    facts(file(Alice, AliceGroup, 0640), file(Alice, AliceGroup, 0600),
                          file(Alice, AliceGroup, 0666)),
                    {Alice, AliceGroup, 0640}},
        AccessCase {"the_old_results_narrower_bits_stay",
                    facts(file(Alice, AliceGroup, 0644), file(Alice, AliceGroup, 0600),
                          file(Alice, AliceGroup, 0400)),
                    {Alice, AliceGroup, 0400}},
        AccessCase {"a_user_keeps_a_result_of_their_own_whoever_owned_the_old_one",
                    facts(file(Alice, AliceGroup, 0644), file(Alice, AliceGroup, 0600),
                          file(Bob, Share, 0644)),
                    {Alice, AliceGroup, 0644}},
        AccessCase {"root_keeps_the_owner_when_it_is_the_inputs",
                    facts(file(Alice, AliceGroup, 0644), file(0, 0, 0600),
                          file(Alice, AliceGroup, 0444), 0),
                    {Alice, AliceGroup, 0444}},
        AccessCase {"root_keeps_roots_own_result",
                    facts(file(Alice, AliceGroup, 0644), file(0, 0, 0600), file(0, 0, 0640), 0),
                    {0, 0, 0640}},
        AccessCase {"root_gives_nothing_to_a_third_user",
                    facts(file(0, 0, 0600), file(0, 0, 0600), file(Bob, Share, 0666), 0),
                    {0, 0, 0600}},
        AccessCase {"root_in_another_group_than_the_inputs",
                    facts(file(Alice, AliceGroup, 0640), file(0, 0, 0600), std::nullopt, 0),
                    {0, 0, 0600}},
        AccessCase {"a_user_named_in_the_inputs_list_without_read_keeps_the_group_out",
                    facts(file(Alice, AliceGroup, 0644, 0), file(Alice, AliceGroup, 0600)),
                    {Alice, AliceGroup, 0600}},
        AccessCase {"a_group_named_without_read_keeps_others_out",
                    facts(file(Alice, AliceGroup, 0644, 7, 0), file(Alice, AliceGroup, 0600)),
                    {Alice, AliceGroup, 0640}},
        // An input whose group has another number than its owner (the two are often the same):
        // the group's bits go to the result only where the result's group is the input's.
        AccessCase {"the_inputs_group_of_another_number_than_its_owner_reads_it",
                    facts(file(Alice, Share, 0640), file(Alice, Share, 0600)),
                    {Alice, Share, 0640}},
        AccessCase {"the_owners_namesake_group_does_not_read_an_input_of_another_group",
                    facts(file(Alice, Share, 0640), file(Alice, AliceGroup, 0600)),
                    {Alice, AliceGroup, 0600}},
        // Root replacing its own result of another group keeps that group, and gives it only what
        // the input lets every member of it read.
        AccessCase {"root_keeps_another_groups_result_closed_to_it_where_the_input_is",
                    facts(file(Alice, AliceGroup, 0640), file(0, 0, 0600), file(0, Share, 0664), 0),
                    {0, Share, 0600}},
        AccessCase {"root_keeps_another_groups_result_open_to_it_where_the_input_is",
                    facts(file(Alice, AliceGroup, 0644), file(0, 0, 0600), file(0, Share, 0664), 0),
                    {0, Share, 0644}},
        // Root hands the result to the input's owner only where that owner can reach the input.
        AccessCase {"root_gives_nothing_to_an_owner_who_cannot_reach_the_input",
                    facts(FileAccess {Alice, AliceGroup, 0600, 7, 7, false}, file(0, 0, 0600),
                          file(Alice, AliceGroup, 0644), 0),
                    {0, 0, 0600}}));

// The system's form: a version, then (tag, permissions, id) entries, little-endian.
std::vector<unsigned char> accessList(const std::vector<std::array<unsigned, 3>> &entries)
{
    std::vector<unsigned char> bytes = {2, 0, 0, 0};
    for (const auto &[tag, permissions, id] : entries) {
        // An entry takes eight bytes: two of tag, two of permissions and four of id. Only the two
        // low bytes of the id are filled, so ids must stay below 65536; Bob, 1002 or 0x03EA,
        // becomes EA 03 00 00.
        bytes.insert(bytes.end(),
                     {static_cast<unsigned char>(tag), 0, static_cast<unsigned char>(permissions),
                      0, static_cast<unsigned char>(id), static_cast<unsigned char>(id >> 8), 0,
                      0});
    }
    return bytes;
}

TEST(AccessControlList, TheMaskIsNeverTakenForTheGroupsOwnBits)
{
    // Mode 640 shows the mask of "user::rw- user:bob:r-- group::--- mask::r-- other::---".
    const auto bytes
        = accessList({{0x01, 6, 0}, {0x02, 4, Bob}, {0x04, 0, 0}, {0x10, 4, 0}, {0x20, 0, 0}});
    // The 4 in the middle of 0640 is the mask. The owning group's own entry is 0, and 0 & 4 = 0,
    // so the mode has to come back as 0600, with Bob's 4 & 4 = 4 kept apart in namedUsers.
    FileAccess access = file(Alice, AliceGroup, 0640);
    ASSERT_TRUE(applyAccessControlList(bytes.data(), bytes.size(), access));
    EXPECT_EQ(access.mode, 0600u);
    EXPECT_EQ(access.namedUsers, 4u);
    EXPECT_EQ(access.namedGroups, 7u);
    EXPECT_EQ(resultAccess(facts(access, file(Alice, AliceGroup, 0600))).mode, 0600u)
        << "a result of such an input is readable by its group";

    // The mask limits what the owning group and the named entries grant.
    const auto masked
        = accessList({{0x01, 6, 0}, {0x08, 6, Share}, {0x04, 6, 0}, {0x10, 4, 0}, {0x20, 4, 0}});
    // The owning group and Share both hold 6, and 6 & 4 = 4 for each; without the mask the mode
    // would be 0664.
    access = file(Alice, AliceGroup, 0644);
    ASSERT_TRUE(applyAccessControlList(masked.data(), masked.size(), access));
    EXPECT_EQ(access.mode, 0644u);
    EXPECT_EQ(access.namedGroups, 4u);

    // Others read the input, but a user named with read is masked to nothing: that user reads
    // it through no entry, so neither the group nor others may read the result.
    const auto emptyMask
        = accessList({{0x01, 6, 0}, {0x02, 4, Bob}, {0x04, 4, 0}, {0x10, 0, 0}, {0x20, 4, 0}});
    access = file(Alice, AliceGroup, 0604);
    ASSERT_TRUE(applyAccessControlList(emptyMask.data(), emptyMask.size(), access));
    // The old result's 0666 asks for everything, so what is missing was withheld because of the
    // input: Bob's 4 & 0 = 0. The & 0077 leaves the owner's bits out of the comparison.
    EXPECT_EQ(
        resultAccess(facts(access, file(Alice, AliceGroup, 0600), file(Alice, AliceGroup, 0666)))
                .mode
            & 0077,
        0u)
        << "others read a result whose input a masked user cannot read";

    // Six bytes hold the version and only a quarter of an entry, so the list must be refused.
    const unsigned char truncated[] = {2, 0, 0, 0, 1, 0};
    EXPECT_FALSE(applyAccessControlList(truncated, sizeof truncated, access));
    // An unknown tag is refused too, not skipped, as an ignored entry could be one that denies
    // read.
    const auto unknownTag = accessList({{0x40, 7, 0}});
    EXPECT_FALSE(applyAccessControlList(unknownTag.data(), unknownTag.size(), access));
}

// A list longer than the reader takes in (here six hundred named users) is not read, and none of
// the users it may name reads the result: only its owner does.
TEST(AccessControlList, AListTooLongToReadGivesAResultOnlyItsOwnerReads)
{
    std::vector<std::array<unsigned, 3>> entries = {{0x01, 6, 0}};
    for (unsigned user = 3000; user < 3600; ++user)
        entries.push_back({0x02, 4, user});
    entries.insert(entries.end(), {{0x04, 4, 0}, {0x10, 4, 0}, {0x20, 4, 0}});
    const auto bytes = accessList(entries);
    // An ext4 file keeps no list this long; a tmpfs one does.
    char path[] = "/dev/shm/varomel-list-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        GTEST_SKIP() << "no /dev/shm to make a file in";
    ::unlink(path);
    ASSERT_EQ(::fchmod(fd, 0644), 0);
    if (::fsetxattr(fd, "system.posix_acl_access", bytes.data(), bytes.size(), 0) != 0) {
        ::close(fd);
        GTEST_SKIP() << "no file system here keeps a list of six hundred entries";
    }
    int error = -1;
    const std::optional<FileAccess> access = fileAccess(fd, error);
    ::close(fd);
    ASSERT_TRUE(access);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(access->mode, 0644u) << "the list's mask shows in the group's bits";
    const ResultAccess result = resultAccess(
        facts(access, file(access->owner, access->group, 0600), std::nullopt, access->owner));
    EXPECT_EQ(result.mode, 0600u);
}

} // namespace
} // namespace varomel::runtime

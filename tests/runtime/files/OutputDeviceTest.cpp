// The names that stand for a process's own open descriptors.
#include "runtime/files/OutputDevice.h"

#include <gtest/gtest.h>

namespace varomel::runtime {
namespace {

// Compares descriptorNamed with a table of paths, both ones that name a descriptor and near
// misses.
TEST(OutputDevice, NamesOfOpenDescriptorsAreTold)
{
    const struct
    {
        const char *path;
        // -1 marks a path that gives no descriptor: "/dev/fd/17" gives 17, but "/dev/fd/3x" gives
        // -1, as does "/dev/stdin" although "/dev/fd/0" gives 0.
        int descriptor;
    } rows[] = {
        {"/dev/stdout", 1},         {"/dev/stderr", 2},   {"/dev/fd/0", 0},     {"/dev/fd/17", 17},
        {"/proc/self/fd/3", 3},     {"/dev/fd/", -1},     {"/dev/fd/3x", -1},   {"/dev/fd/-1", -1},
        {"/dev/fd/1234567890", -1}, {"dev/fd/3", -1},     {"/dev/stdin", -1},   {"/dev/null", -1},
        {"/dev/stdout/x", -1},      {"./dev/stdout", -1}, {"/proc/1/fd/3", -1},
    };
    for (const auto &row : rows)
        EXPECT_EQ(descriptorNamed(row.path), row.descriptor) << row.path;
}

} // namespace
} // namespace varomel::runtime

// Fuzzes the item read: any bytes are read to their end, in items that keep to the limit.
#include "tests/support/RunInvariants.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    const std::string wrong = varomel::testing::checkItemRead(
        std::string_view(reinterpret_cast<const char *>(data), size));
    if (!wrong.empty()) {
        std::fprintf(stderr, "item read: %s\n", wrong.c_str());
        std::abort();
    }
    return 0;
}

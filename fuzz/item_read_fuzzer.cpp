// Fuzzes the item read: any bytes are read to their end, in items that keep to the limit; and
// the line read, as the work file is read back, whatever the piece size.
#include "tests/support/RunInvariants.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const std::string wrong = varomel::testing::checkItemRead(bytes);
    if (!wrong.empty()) {
        std::fprintf(stderr, "item read: %s\n", wrong.c_str());
        std::abort();
    }
    const std::string wrongLines = varomel::testing::checkCharacterLineRead(bytes);
    if (!wrongLines.empty()) {
        std::fprintf(stderr, "line read: %s\n", wrongLines.c_str());
        std::abort();
    }
    return 0;
}

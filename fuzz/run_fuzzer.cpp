// Fuzzes the whole run on in-memory files: one code per character, the first one X, only the
// nine codes, and nothing left behind by a failure.
#include "tests/support/RunInvariants.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    const std::string wrong
        = varomel::testing::checkRun(std::string_view(reinterpret_cast<const char *>(data), size));
    if (!wrong.empty()) {
        std::fprintf(stderr, "run: %s\n", wrong.c_str());
        std::abort();
    }
    return 0;
}

// Fuzzes the whole run on in-memory files: one code per character, the first one X, only the
// nine codes, and nothing left behind by a failure.
#include "tests/support/RunInvariants.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    const QString wrong = varomel::testing::checkRun(
        QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    if (!wrong.isEmpty()) {
        std::fprintf(stderr, "run: %s\n", qPrintable(wrong));
        std::abort();
    }
    return 0;
}

// Fuzzes the item read: any bytes are read to their end, in items that keep to the limit.
#include "tests/support/RunInvariants.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    const QString wrong = varomel::testing::checkItemRead(
        QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    if (!wrong.isEmpty()) {
        std::fprintf(stderr, "item read: %s\n", qPrintable(wrong));
        std::abort();
    }
    return 0;
}

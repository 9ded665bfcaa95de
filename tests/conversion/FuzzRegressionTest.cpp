// Replays what the fuzzers found, and their seeds, through the same checks.
#include "tests/support/QtPrinters.h"
#include "tests/support/RunInvariants.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace varomel::testing {
namespace {

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

TEST(FuzzRegressions, EveryFoundInputAndSeedPassesTheChecks)
{
    const QDir fuzz(QStringLiteral(VAROMEL_FUZZ_DIR));
    int replayed = 0;
    for (const char *folder : {"regressions", "corpus/run", "corpus/items"}) {
        const QDir dir(fuzz.filePath(QString::fromLatin1(folder)));
        for (const QString &name : dir.entryList(QDir::Files)) {
            const QByteArray input = contentOf(dir.filePath(name));
            EXPECT_EQ(checkRun(input), QString()) << folder << '/' << name.toStdString();
            EXPECT_EQ(checkItemRead(input), QString()) << folder << '/' << name.toStdString();
            ++replayed;
        }
    }
    EXPECT_GE(replayed, 5) << "the seeds are missing";
}

} // namespace
} // namespace varomel::testing

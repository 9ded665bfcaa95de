// The order in which a result reaches the disk, seen through a library loaded into the
// converter: the new version is synced before it is renamed into place, and the folder after,
// so that a power loss leaves the old result or the new one, whole.
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace varomel {
namespace {

using testing::TempDir;

// The trace of one run: its lines, with the folder's path as DIR and a temporary as TEMP.
QStringList traceOf(const TempDir &dir, const QStringList &arguments)
{
    const QString trace = dir.filePath(QStringLiteral("trace"));
    QProcess process;
    process.setWorkingDirectory(dir.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VAROMEL_SYNC_TRACE_LIBRARY));
    environment.insert(QStringLiteral("VAROMEL_SYNC_TRACE"), trace);
    // A converter built with AddressSanitizer would insist on its own library coming first.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS"))
                           + QStringLiteral(":verify_asan_link_order=0"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VAROMEL_CONVERT_PATH), arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QFile file(trace);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no trace)")};
    QString text = QString::fromUtf8(file.readAll());
    file.remove();
    const QString folder = QFileInfo(dir.path()).canonicalFilePath();
    text.replace(folder, QStringLiteral("DIR"));
    // The new version in its private folder, with or without a name there.
    text.replace(
        QRegularExpression(QStringLiteral("\\.(Varomel|out)\\.txt\\.varomel-part-[0-9a-z]{12}"
                                          "(/[^ \\n]*( \\(deleted\\))?)?")),
        QStringLiteral(".\\1.txt.TEMP"));
    return text.split(u'\n', Qt::SkipEmptyParts);
}

TEST(SyncOrder, TheNewVersionIsSyncedThenRenamedThenTheFolderSynced)
{
    TempDir dir;
    dir.write(QStringLiteral("in.txt"), "0120\n21\n");
    dir.write(QStringLiteral("out.txt"), "old\n");
    EXPECT_EQ(traceOf(dir, {"in.txt"}),
              QStringList({"fdatasync DIR/.Varomel.txt.TEMP",
                           "rename DIR/.Varomel.txt.TEMP DIR/Varomel.txt", "fsync DIR"}));
    EXPECT_EQ(traceOf(dir, {"-o", "out.txt", "in.txt"}),
              QStringList({"fdatasync DIR/.out.txt.TEMP", "rename DIR/.out.txt.TEMP DIR/out.txt",
                           "fsync DIR"}));
    EXPECT_EQ(dir.read(QStringLiteral("out.txt")), QByteArray("X\n010\n011\n101\n110\n100\n"));
}

} // namespace
} // namespace varomel

#include "RunInvariants.h"

#include "ConversionRun.h"
#include "FakeMessageBox.h"
#include "MemoryTextFiles.h"
#include "ReadmeRules.h"
#include "RuntimeError.h"
#include "TextReader.h"

#include <QBuffer>

namespace varomel::testing {

namespace {

QStringList itemsReadInPieces(const QByteArray &input, qsizetype pieceSize)
{
    QByteArray content = input;
    QBuffer buffer(&content);
    buffer.open(QIODevice::ReadOnly);
    runtime::TextReader reader(buffer, QStringLiteral("in.txt"), pieceSize);
    QStringList items;
    // An item can hold no more characters than the input has bytes.
    while (!reader.atEnd())
        items.append(reader.readItem(input.size() + 1).toString());
    return items;
}

QString firstDifference(const QStringList &got, const QStringList &expected)
{
    for (qsizetype i = 0; i < std::min(got.size(), expected.size()); ++i) {
        if (got[i] != expected[i])
            return QStringLiteral("item %1 is \"%2\", not \"%3\"")
                .arg(i + 1)
                .arg(got[i], expected[i]);
    }
    return QStringLiteral("%1 items, not %2").arg(got.size()).arg(expected.size());
}

} // namespace

QString checkRun(const QByteArray &input)
{
    const QByteArray oldResult = "old\n";
    QStringList log;
    MemoryTextFiles files;
    files.log = &log;
    files.disk["in.txt"] = input;
    files.disk["Varomel.txt"] = oldResult;
    FakeMessageBox messages(log);

    const std::optional<QStringList> expected = readmeCodes(input);
    try {
        conversion::runConversion("in.txt", {files, messages});
    } catch (const runtime::RuntimeError &error) {
        if (expected)
            return QStringLiteral("the run failed: ") + error.message();
        if (!files.openNumbers().empty() || files.disk.contains("Convert.txt") || files.locked())
            return QStringLiteral("a failed run left files open, a work file or the lock behind");
        if (files.disk.at("Varomel.txt") != oldResult)
            return QStringLiteral("a failed run changed the result file");
        return {};
    }
    if (!expected)
        return QStringLiteral("the run completed on more than it may code");
    if (files.disk.contains("Convert.txt") || files.locked())
        return QStringLiteral("a completed run left the work file or the lock behind");
    QStringList lines = QString::fromUtf8(files.disk.at("Varomel.txt")).split(u'\n');
    if (lines.takeLast() != QString())
        return QStringLiteral("the last line of the result has no line end");
    if (lines != *expected)
        return QStringLiteral("the codes differ from the README's: ")
            + firstDifference(lines, *expected);
    return {};
}

QString checkItemRead(const QByteArray &input)
{
    const QStringList expected = readmeItems(input);
    for (const qsizetype pieceSize : PieceSizes) {
        const QStringList items = itemsReadInPieces(input, pieceSize);
        if (items != expected)
            return QStringLiteral("read in pieces of %1 bytes, ").arg(pieceSize)
                + firstDifference(items, expected);
    }
    const QStringList items = itemsReadInPieces(input, runtime::TextReader::DefaultPieceSize);
    if (items != expected)
        return QStringLiteral("read in pieces of the real size, ")
            + firstDifference(items, expected);
    return {};
}

} // namespace varomel::testing

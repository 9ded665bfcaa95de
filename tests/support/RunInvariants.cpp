#include "tests/support/RunInvariants.h"

#include "conversion/ConversionRun.h"
#include "runtime/RuntimeError.h"
#include "runtime/text/TextReader.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/MemoryTextFiles.h"
#include "tests/support/QtTexts.h"
#include "tests/support/ReadmeRules.h"

namespace varomel::testing {

namespace {

QStringList itemsReadInPieces(const QByteArray &input, qsizetype pieceSize)
{
    runtime::MemorySource source(std::string_view(input.constData(), size_t(input.size())));
    runtime::TextReader reader(source, "\"in.txt\"", pieceSize);
    QStringList items;
    // An item can hold no more characters than the input has bytes.
    while (!reader.atEnd())
        items.append(toQString(reader.readItem(input.size() + 1)));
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

namespace {

// The filter on the same input, from standard input to standard output and from a file to a
// file: byte for byte what the run through the work file wrote, or a failure where it failed.
QString checkFilter(const QByteArray &input, const std::optional<QByteArray> &workFileResult)
{
    for (const bool streams : {true, false}) {
        QStringList log;
        MemoryTextFiles files;
        files.log = &log;
        files.standardInput = input;
        files.disk["in.txt"] = input;
        files.disk["out.txt"] = "old\n";
        FakeMessageBox messages(log);
        const QByteArray inputPath = streams ? "-" : "in.txt";
        const QByteArray outputPath = streams ? "-" : "out.txt";
        try {
            conversion::runFilter(inputPath.toStdString(), outputPath.toStdString(),
                                  {files, messages});
        } catch (const runtime::RuntimeError &error) {
            if (workFileResult)
                return QStringLiteral("the filter failed where the run did not: ")
                    + QString::fromStdString(error.message());
            if (!files.openNumbers().empty() || files.disk.at("out.txt") != "old\n")
                return QStringLiteral("a failed filter left a file open or changed its output");
            continue;
        }
        if (!workFileResult)
            return QStringLiteral("the filter completed where the run failed");
        const QByteArray written = streams ? files.standardOutput : files.disk.at("out.txt");
        if (written != *workFileResult)
            return QStringLiteral("the filter's codes differ from the run's");
        if (files.disk.size() != 2 || log.contains(QStringLiteral("lock")))
            return QStringLiteral("the filter touched a file other than its output, or locked");
    }
    return {};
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
            return QStringLiteral("the run failed: ") + QString::fromStdString(error.message());
        if (!files.openNumbers().empty() || files.disk.contains("Convert.txt") || files.locked())
            return QStringLiteral("a failed run left files open, a work file or the lock behind");
        if (files.disk.at("Varomel.txt") != oldResult)
            return QStringLiteral("a failed run changed the result file");
        return checkFilter(input, std::nullopt);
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
    return checkFilter(input, files.disk.at("Varomel.txt"));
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
    const QStringList items = itemsReadInPieces(input, runtime::ReadPieceSize);
    if (items != expected)
        return QStringLiteral("read in pieces of the real size, ")
            + firstDifference(items, expected);
    return {};
}

} // namespace varomel::testing

#include "RunInvariants.h"

#include "FakeServices.h"
#include "MemoryTextFiles.h"
#include "conversion/ConversionRun.h"
#include "runtime/RuntimeError.h"
#include "runtime/TextReader.h"
#include "runtime/Texts.h"

#include <QBuffer>
#include <QSet>

namespace varomel::testing {

namespace {

// The characters that the run codes, by reading the items independently of it.
qsizetype charactersToCode(const QByteArray &input, bool &tooMany)
{
    QByteArray content = input;
    QBuffer buffer(&content);
    buffer.open(QIODevice::ReadOnly);
    runtime::TextReader reader(buffer, QStringLiteral("in.txt"));
    qsizetype count = 0;
    tooMany = false;
    for (qsizetype i = 1; i <= conversion::MaxIndex && !reader.atEnd(); ++i) {
        const qsizetype length = runtime::characterCount(reader.readItem(conversion::MaxIndex));
        if (length == 0)
            break;
        count += length;
        if (count > conversion::MaxIndex) {
            tooMany = true;
            break;
        }
    }
    return count;
}

} // namespace

QString checkRun(const QByteArray &input)
{
    static const QSet<QString> codes {"000", "001", "010", "011", "100", "101", "110", "111", "X"};
    QStringList log;
    MemoryTextFiles files;
    files.log = &log;
    files.disk[QStringLiteral("in.txt")] = input;
    files.disk[QStringLiteral("Varomel.txt")] = "old\n";
    FakeFileName dialog;
    dialog.path = QStringLiteral("in.txt");
    FakeMessageBox messages(log);
    FakeProgramEnd programEnd(log);

    bool tooMany = false;
    const qsizetype expected = charactersToCode(input, tooMany);
    try {
        conversion::runConversion({dialog, files, messages, programEnd});
    } catch (const runtime::RuntimeError &error) {
        if (!tooMany)
            return QStringLiteral("the run failed: ") + error.message();
        if (!files.openNumbers().empty() || files.disk.contains(QStringLiteral("Convert.txt")))
            return QStringLiteral("a failed run left files open or a work file behind");
        if (files.disk.at(QStringLiteral("Varomel.txt")) != "old\n")
            return QStringLiteral("a failed run changed the result file");
        return {};
    }
    if (tooMany)
        return QStringLiteral("the run completed on more characters than it may code");
    if (programEnd.ends != 1 || files.disk.contains(QStringLiteral("Convert.txt")))
        return QStringLiteral("a completed run did not end the program or left the work file");
    QStringList lines
        = QString::fromUtf8(files.disk.at(QStringLiteral("Varomel.txt"))).split(u'\n');
    if (lines.takeLast() != QString())
        return QStringLiteral("the last line of the result has no line end");
    if (lines.size() != expected)
        return QStringLiteral("%1 codes for %2 characters").arg(lines.size()).arg(expected);
    if (!lines.isEmpty() && lines.first() != QStringLiteral("X"))
        return QStringLiteral("the first code is %1").arg(lines.first());
    for (const QString &line : std::as_const(lines)) {
        if (!codes.contains(line))
            return QStringLiteral("the code %1 is not one of the nine").arg(line);
    }
    return {};
}

QString checkItemRead(const QByteArray &input)
{
    QByteArray content = input;
    QBuffer buffer(&content);
    buffer.open(QIODevice::ReadOnly);
    runtime::TextReader reader(buffer, QStringLiteral("in.txt"));
    // Every item takes at least one character or separator, so the reading ends within as many
    // items as the input has bytes, plus the one after a final comma.
    for (qsizetype items = 0; !reader.atEnd(); ++items) {
        if (items > input.size() + 1)
            return QStringLiteral("the reading does not end");
        const QString item = reader.readItem(64).toString();
        if (runtime::characterCount(item) > 65)
            return QStringLiteral("an item is longer than the limit allows");
        if (item.contains(u'\n') || item.contains(u'\r'))
            return QStringLiteral("an item holds a line end");
    }
    return {};
}

} // namespace varomel::testing

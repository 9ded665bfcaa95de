#include "ConversionRun.h"

#include "DigitPairCodes.h"
#include "runtime/RuntimeError.h"
#include "runtime/Texts.h"

#include <QList>
#include <QString>

#include <vector>

namespace varomel::conversion {

namespace {

using runtime::FileMode;
using runtime::RuntimeError;

// The files a run has opened, so that a failure closes every one of them and removes the work
// file that the run made, whatever step it happens in.
class RunFiles
{
public:
    explicit RunFiles(runtime::TextFiles &files)
        : m_files(files)
    {
    }
    RunFiles(const RunFiles &) = delete;
    RunFiles &operator=(const RunFiles &) = delete;

    ~RunFiles()
    {
        if (m_finished)
            return;
        for (const int fileNumber : m_open)
            m_files.discard(fileNumber);
        if (m_madeWorkFile) {
            try {
                m_files.remove(WorkFileName.toString());
            } catch (const RuntimeError &) {
                // The failure that got us here is the one to report.
            }
        }
    }

    void open(int fileNumber, FileMode mode, QStringView path)
    {
        m_files.open(fileNumber, mode, path.toString());
        m_open.push_back(fileNumber);
        if (fileNumber == WorkFileNumber)
            m_madeWorkFile = true;
    }

    void close(int fileNumber)
    {
        m_files.close(fileNumber);
        std::erase(m_open, fileNumber);
    }

    // The deletion at the end of a run; when it fails the work file stays, and is not tried
    // again.
    void removeWorkFile()
    {
        m_madeWorkFile = false;
        m_files.remove(WorkFileName.toString());
    }

    void finish() { m_finished = true; }

private:
    runtime::TextFiles &m_files;
    std::vector<int> m_open;
    bool m_madeWorkFile = false;
    bool m_finished = false;
};

[[noreturn]] void failConversion(const QString &inputPath, const QString &reason)
{
    throw RuntimeError(QStringLiteral("cannot convert %1").arg(runtime::quotedPath(inputPath)),
                       reason);
}

} // namespace

RunOutcome runConversion(const RunServices &services)
{
    runtime::TextFiles &files = services.files;
    const QString InputPath = services.dialog.fileName();
    if (runtime::equalTexts(InputPath, u"")) {
        services.messages.show(SelectFilePrompt.toString(), runtime::MessageStyle::OkOnly);
        return RunOutcome::NoFileChosen;
    }
    // Writing the work file would destroy the input before it is read.
    if (files.isSameFile(InputPath, WorkFileName.toString())) {
        failConversion(InputPath,
                       QStringLiteral("it is the work file %1, which the conversion overwrites")
                           .arg(WorkFileName));
    }

    RunFiles run(files);
    run.open(ReadFileNumber, FileMode::Input, InputPath);
    run.open(WorkFileNumber, FileMode::Output, WorkFileName);

    // Reading. Only what can still be coded is read: the reading stops at the first empty
    // item, since nothing after it is coded, and an item that would take the characters past
    // the limit is read only as far as it shows that. The items are kept end to end, with room
    // for all that can be coded, so that they never move while they are read; pages that a
    // small input does not reach are never touched.
    std::vector<char16_t> InputItems;
    InputItems.reserve(2 * MaxIndex);
    // Where each item ends: a character never runs across two items, not even the two halves of
    // a surrogate pair that a UTF-16 file may split between them.
    std::vector<size_t> itemEnds;
    qsizetype charsRead = 0;
    for (qsizetype i = 1; i <= MaxIndex; ++i) {
        if (files.atEnd(ReadFileNumber))
            break;
        const qsizetype room = MaxIndex - charsRead;
        const QStringView item = files.readItem(ReadFileNumber, room);
        if (item.isEmpty())
            break;
        const qsizetype length = runtime::characterCount(item);
        if (length > room) {
            failConversion(InputPath,
                           charsRead == 0
                               ? QStringLiteral("an item of more than %1 characters").arg(MaxIndex)
                               : QStringLiteral("more than %1 characters").arg(MaxIndex));
        }
        charsRead += length;
        InputItems.insert(InputItems.end(), item.utf16(), item.utf16() + item.size());
        itemEnds.push_back(InputItems.size());
    }
    run.close(ReadFileNumber);

    // Splitting: every character on a line of its own.
    qsizetype CharCount = 0;
    size_t itemStart = 0;
    for (const size_t itemEnd : itemEnds) {
        const QStringView item(InputItems.data() + itemStart,
                               static_cast<qsizetype>(itemEnd - itemStart));
        runtime::forEachCharacter(item, [&](QStringView ItemChar) {
            files.writeLine(WorkFileNumber, ItemChar);
            ++CharCount;
        });
        itemStart = itemEnd;
    }
    InputItems = {};
    run.close(WorkFileNumber);

    // Coding: the lines come back as they were written, one character each, and each is coded
    // against the one before it.
    run.open(ReadFileNumber, FileMode::Input, WorkFileName);
    run.open(ResultFileNumber, FileMode::Replace, ResultFileName);
    // A character is at most two code units, so the one before fits in a place of its own.
    char16_t prevUnits[2] = {};
    QStringView PrevChar = NoCode;
    for (qsizetype k = 1; k <= CharCount; ++k) {
        const QStringView WorkChar = files.readLine(ReadFileNumber, 1);
        if (runtime::characterCount(WorkChar) != 1) {
            throw RuntimeError(
                QStringLiteral("cannot read %1").arg(runtime::quotedPath(WorkFileName.toString())),
                QStringLiteral("it was changed during the conversion"));
        }
        files.writeLine(ResultFileNumber, CodeForPair(WorkChar, PrevChar));
        std::copy(WorkChar.utf16(), WorkChar.utf16() + WorkChar.size(), prevUnits);
        PrevChar = QStringView(prevUnits, WorkChar.size());
    }
    run.close(ResultFileNumber);
    run.close(ReadFileNumber);
    run.removeWorkFile();
    run.finish();

    services.messages.show(ConvertedPrompt.toString(), runtime::MessageStyle::OkOnly);
    services.programEnd.end();
    return RunOutcome::Converted;
}

} // namespace varomel::conversion

#include "conversion/ConversionRun.h"

#include "conversion/DigitPairCodes.h"
#include "runtime/Paths.h"
#include "runtime/RuntimeError.h"
#include "runtime/Texts.h"

#include <QString>

#include <vector>

namespace varomel::conversion {

namespace {

using runtime::FileMode;
using runtime::RuntimeError;

const QByteArray WorkFile = WorkFileName.toUtf8();
const QByteArray ResultFile = ResultFileName.toUtf8();

// The directory and the files a run holds, so that a failure closes every file, removes the
// work file that the run made, and lets the directory go, whatever step it happens in.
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
        cancel();
        if (m_locked)
            m_files.unlockDirectory();
    }

    // Holds the directory until the run ends.
    void lockDirectory(const QByteArray &directory)
    {
        m_files.lockDirectory(directory);
        m_locked = true;
    }

    // Runs the steps; a failure closes and removes what they left, and names what it cannot.
    template<class Steps> RunOutcome guard(Steps steps)
    {
        try {
            return steps();
        } catch (const RuntimeError &error) {
            const QList<QByteArray> left = cancel();
            if (left.isEmpty())
                throw;
            throw error.leaving(left);
        }
    }

    // After a failure: closes every file still open and removes the work file; gives the
    // names of the files that could not be removed and stay behind.
    QList<QByteArray> cancel() noexcept
    {
        QList<QByteArray> left;
        if (m_done)
            return left;
        m_done = true;
        for (const int fileNumber : m_open) {
            if (QByteArray name = m_files.cancel(fileNumber); !name.isEmpty())
                left.append(std::move(name));
        }
        if (m_madeWorkFile) {
            try {
                m_files.remove(WorkFile);
            } catch (const RuntimeError &) {
                // The failure that got us here is the one to report; the file is named with it.
                left.prepend(WorkFile);
            }
        }
        return left;
    }

    void open(int fileNumber, FileMode mode, const QByteArray &path)
    {
        m_files.open(fileNumber, mode, path);
        m_open.push_back(fileNumber);
    }

    // Makes the work file, which a failure from now on removes.
    void openWorkFile()
    {
        open(WorkFileNumber, FileMode::Output, WorkFile);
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
        m_files.remove(WorkFile);
    }

    // The run is done: nothing is left to clean up.
    void succeeded() { m_done = true; }

private:
    runtime::TextFiles &m_files;
    bool m_locked = false;
    std::vector<int> m_open;
    bool m_madeWorkFile = false;
    // Succeeded, or cleaned up after a failure.
    bool m_done = false;
};

[[noreturn]] void failConversion(const QByteArray &inputPath, const QString &reason)
{
    const QString shown = inputPath == StreamName ? QStringLiteral("standard input")
                                                  : runtime::quotedPath(inputPath);
    throw RuntimeError(QStringLiteral("cannot convert %1").arg(shown), reason);
}

// Refuses, before anything is touched, an input that the run would overwrite or replace.
void requireSafeInput(runtime::TextFiles &files, const QByteArray &inputPath)
{
    using runtime::FileIdentity;
    if (files.identify(inputPath, WorkFile) != FileIdentity::Different) {
        failConversion(inputPath,
                       QStringLiteral("it is the work file %1, which the conversion overwrites")
                           .arg(WorkFileName));
    }
    // The result chosen as the input is read in full before its new version replaces it; under
    // another name, the input would change with it.
    if (files.identify(inputPath, ResultFile) == FileIdentity::OtherName) {
        failConversion(inputPath,
                       QStringLiteral("it is the result file %1 under another name, which the "
                                      "conversion replaces")
                           .arg(ResultFileName));
    }
}

// The items read, end to end, with the place where each ends: a character never runs across
// two items, not even the two halves of a surrogate pair that a UTF-16 file may split between
// them.
struct ItemsRead
{
    std::vector<char16_t> characters;
    std::vector<size_t> itemEnds;
    ReadingStop stop = ReadingStop::EndOfFile;
    qsizetype stopLine = 0;
};

// Reads only what can still be coded: the reading stops at the first empty item, since nothing
// after it is coded, and an item that would take the characters past the limit is read only as
// far as it shows that. The characters have room for all that can be coded, so that they never
// move while they are read; pages that a small input does not reach are never touched.
ItemsRead readItems(runtime::TextFiles &files, const QByteArray &inputPath)
{
    ItemsRead items;
    items.characters.reserve(2 * MaxIndex);
    qsizetype charsRead = 0;
    qsizetype itemCount = 0;
    for (; itemCount < MaxIndex; ++itemCount) {
        if (files.atEnd(ReadFileNumber))
            return items;
        const qsizetype room = MaxIndex - charsRead;
        const QStringView item = files.readItem(ReadFileNumber, room);
        if (item.isEmpty()) {
            if (!files.atEnd(ReadFileNumber)) {
                items.stop = ReadingStop::EmptyItem;
                items.stopLine = files.itemLine(ReadFileNumber);
            }
            return items;
        }
        const qsizetype length = runtime::characterCount(item);
        if (length > room) {
            failConversion(inputPath,
                           charsRead == 0
                               ? QStringLiteral("an item of more than %1 characters").arg(MaxIndex)
                               : QStringLiteral("more than %1 characters").arg(MaxIndex));
        }
        charsRead += length;
        items.characters.insert(items.characters.end(), item.utf16(), item.utf16() + item.size());
        items.itemEnds.push_back(items.characters.size());
    }
    if (!files.atEnd(ReadFileNumber)) {
        items.stop = ReadingStop::ItemLimit;
        items.stopLine = files.itemLine(ReadFileNumber);
    }
    return items;
}

// Every character of the items, in order, one at a time.
template<class Visit> void forEachItemCharacter(const ItemsRead &items, Visit visit)
{
    size_t itemStart = 0;
    for (const size_t itemEnd : items.itemEnds) {
        const QStringView item(items.characters.data() + itemStart,
                               static_cast<qsizetype>(itemEnd - itemStart));
        runtime::forEachCharacter(item, visit);
        itemStart = itemEnd;
    }
}

// Gives each character's code against the one before it.
class PairCoder
{
public:
    QStringView code(QStringView character)
    {
        const QStringView result = CodeForPair(character, m_prevChar);
        // A character is at most two code units, so the one before fits in a place of its own.
        std::copy(character.utf16(), character.utf16() + character.size(), m_prevUnits);
        m_prevChar = QStringView(m_prevUnits, character.size());
        return result;
    }

private:
    char16_t m_prevUnits[2] = {};
    QStringView m_prevChar = NoCode;
};

// Writes every character of the items on a line of its own; the number of lines.
qsizetype writeWorkFile(runtime::TextFiles &files, const ItemsRead &items)
{
    qsizetype charCount = 0;
    forEachItemCharacter(items, [&](QStringView itemChar) {
        files.writeLine(WorkFileNumber, itemChar);
        ++charCount;
    });
    return charCount;
}

// Reads the lines back, as they were written, one character each, and writes the code of each
// against the one before it.
void codeWorkFile(runtime::TextFiles &files, qsizetype charCount)
{
    PairCoder coder;
    for (qsizetype k = 1; k <= charCount; ++k) {
        const QStringView workChar = files.readLine(ReadFileNumber, 1);
        if (runtime::characterCount(workChar) != 1) {
            throw RuntimeError(QStringLiteral("cannot read %1").arg(runtime::quotedPath(WorkFile)),
                               QStringLiteral("it was changed during the conversion"));
        }
        files.writeLine(ResultFileNumber, coder.code(workChar));
    }
}

bool isStream(const QByteArray &path)
{
    return path == StreamName;
}

// The filter's steps: the items read, then coded straight into the output.
RunOutcome filter(RunFiles &run, runtime::TextFiles &files, const QByteArray &inputPath,
                  const QByteArray &outputPath)
{
    // The codes cannot give the input back: it is never its own output, however the output
    // is spelled, nor under another name.
    if (!isStream(inputPath) && !isStream(outputPath)) {
        const runtime::FileIdentity identity = files.identify(inputPath, outputPath);
        if (identity == runtime::FileIdentity::OtherName) {
            failConversion(inputPath,
                           QStringLiteral("it is the output file %1 under another name, which "
                                          "the conversion replaces")
                               .arg(runtime::quotedPath(outputPath)));
        }
        if (identity == runtime::FileIdentity::SameName) {
            failConversion(inputPath,
                           QStringLiteral("it is the output file %1, which the conversion "
                                          "replaces")
                               .arg(runtime::quotedPath(outputPath)));
        }
    }
    run.open(ReadFileNumber, isStream(inputPath) ? FileMode::StandardInput : FileMode::Input,
             inputPath);
    const std::optional<runtime::FileAccess> inputAccess = files.access(ReadFileNumber);
    ItemsRead items = readItems(files, inputPath);
    run.close(ReadFileNumber);

    // A directory's result file is that directory's, whoever writes it: the run holds the
    // directory as a conversion there does, from when its input is read, so that a slow pipe
    // holds up no other run.
    if (!isStream(outputPath) && runtime::nameOf(outputPath) == ResultFile)
        run.lockDirectory(runtime::directoryOf(outputPath));
    run.open(ResultFileNumber, isStream(outputPath) ? FileMode::StandardOutput : FileMode::Replace,
             outputPath);
    if (!isStream(outputPath))
        files.limitAccess(ResultFileNumber, inputAccess);
    PairCoder coder;
    forEachItemCharacter(items, [&](QStringView itemChar) {
        files.writeLine(ResultFileNumber, coder.code(itemChar));
    });
    run.close(ResultFileNumber);
    run.succeeded();
    return {RunResult::Converted, items.stop, items.stopLine};
}

// The completion message, naming the output.
QString completionText(const QByteArray &output)
{
    return output == ResultFile
        ? ConvertedPrompt.toString()
        : QStringLiteral("  Converted text saved in %1   ").arg(runtime::shownPath(output));
}

} // namespace

RunOutcome runConversion(const QByteArray &inputPath, const RunServices &services)
{
    if (inputPath.isEmpty()) {
        services.messages.show(SelectFilePrompt.toString(), runtime::MessageStyle::OkOnly);
        return {};
    }
    runtime::TextFiles &files = services.files;
    RunOutcome outcome;
    {
        // The directory is held from the first file operation to the last, and let go before
        // the message, which waits for the user.
        RunFiles run(files);
        outcome = run.guard([&] {
            run.lockDirectory(QByteArrayLiteral("."));
            requireSafeInput(files, inputPath);
            files.removeLeftovers(WorkFile, ResultFile);

            run.open(ReadFileNumber, FileMode::Input, inputPath);
            // The codes give the input back, so the result is readable by nobody who cannot
            // read it.
            const std::optional<runtime::FileAccess> inputAccess = files.access(ReadFileNumber);
            run.openWorkFile();
            ItemsRead items = readItems(files, inputPath);
            run.close(ReadFileNumber);

            const qsizetype charCount = writeWorkFile(files, items);
            const RunOutcome converted {RunResult::Converted, items.stop, items.stopLine};
            items = {};
            run.close(WorkFileNumber);

            run.open(ReadFileNumber, FileMode::Input, WorkFile);
            run.open(ResultFileNumber, FileMode::Replace, ResultFile);
            files.limitAccess(ResultFileNumber, inputAccess);
            codeWorkFile(files, charCount);
            run.close(ResultFileNumber);
            run.close(ReadFileNumber);
            run.removeWorkFile();
            run.succeeded();
            return converted;
        });
    }
    services.messages.show(completionText(ResultFile), runtime::MessageStyle::OkOnly);
    return outcome;
}

RunOutcome runFilter(const QByteArray &inputPath, const QByteArray &outputPath,
                     const RunServices &services)
{
    RunFiles run(services.files);
    const RunOutcome outcome
        = run.guard([&] { return filter(run, services.files, inputPath, outputPath); });
    if (!isStream(outputPath))
        services.messages.show(completionText(outputPath), runtime::MessageStyle::OkOnly);
    return outcome;
}

} // namespace varomel::conversion

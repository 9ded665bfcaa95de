#include "runtime/files/NumberedTextFiles.h"

#include "runtime/Paths.h"
#include "runtime/RuntimeError.h"
#include "runtime/files/FileChecks.h"
#include "runtime/files/FileFailure.h"
#include "runtime/files/FileNames.h"
#include "runtime/files/LockedFolderTurn.h"
#include "runtime/files/OpenTextFile.h"
#include "runtime/files/OutputDevice.h"
#include "runtime/files/ReplacementFile.h"
#include "runtime/files/StagedReplacements.h"
#include "runtime/text/TextReader.h"
#include "runtime/text/TextWriter.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace varomel::runtime {

namespace {

using Step = FileFailure::Step;

[[noreturn, gnu::noinline, gnu::cold]] void failOnNumber(int fileNumber, const char *reason)
{
    throw RuntimeError("file number " + std::to_string(fileNumber), reason);
}

} // namespace

NumberedTextFiles::NumberedTextFiles(std::string baseDirectory, std::ptrdiff_t pieceSize,
                                     EndingSignals ending, CurrentFolder folder)
    : m_baseDirectory(std::move(baseDirectory))
    , m_facts(folder)
    , m_names(m_baseDirectory, m_facts)
    , m_pieceSize(pieceSize)
    , m_signals(std::move(ending))
    , m_made(m_signals)
{
}

NumberedTextFiles::~NumberedTextFiles()
{
    for (int fileNumber = 1; fileNumber <= MaxFileNumber; ++fileNumber)
        cancel(fileNumber);
}

std::string NumberedTextFiles::resolved(const std::string &path) const
{
    return resolvedPath(m_baseDirectory, path);
}

inline NumberedTextFiles::OpenFile &NumberedTextFiles::openFile(int fileNumber)
{
    // Every read and write of a run comes through here.
    if (fileNumber >= 1 && fileNumber <= MaxFileNumber && m_files[fileNumber]) [[likely]]
        return *m_files[fileNumber];
    failOnNumber(fileNumber, "no file is open with that number");
}

std::unique_ptr<NumberedTextFiles::OpenFile> &NumberedTextFiles::freeNumber(int fileNumber)
{
    if (fileNumber < 1 || fileNumber > MaxFileNumber)
        throw RuntimeError("file number " + std::to_string(fileNumber),
                           "file numbers are 1 to " + std::to_string(MaxFileNumber));
    if (m_files[fileNumber])
        failOnNumber(fileNumber, "a file is already open with that number");
    return m_files[fileNumber];
}

void NumberedTextFiles::openForReading(OpenFile &file, bool standardInput)
{
    // A file of our own making is read back through the descriptor kept since it was made,
    // only while its name still stands for it.
    if (standardInput)
        file.fd = duplicateDescriptor(STDIN_FILENO, Step::Read);
    else if (m_made.contains(file.target))
        file.fd = m_made.reopen(file.target);
    else {
        struct stat opened = {};
        file.fd = openRegular(Step::Open, file.target, O_RDONLY, 0666, &opened);
        file.opened = opened;
    }
    file.input = std::make_unique<DescriptorSource>(file.fd);
    // A small file's reader takes room for what it held when opened (more, should it grow, is
    // read in pieces of that size): a batch of small files neither takes nor gives back a whole
    // piece's room for each.
    constexpr std::ptrdiff_t SmallestPiece = 4096;
    const std::ptrdiff_t piece = file.opened
        ? std::min(m_pieceSize, std::max<std::ptrdiff_t>(file.opened->st_size + 1, SmallestPiece))
        : m_pieceSize;
    file.reader = std::make_unique<TextReader>(*file.input, file.shown, piece);
}

void NumberedTextFiles::open(int fileNumber, FileMode mode, const std::string &path)
{
    std::unique_ptr<OpenFile> &slot = freeNumber(fileNumber);
    auto file = std::make_unique<OpenFile>();
    const bool standardInput = mode == FileMode::StandardInput;
    file->path = standardInput ? std::string() : path;
    file->shown = standardInput ? "standard input" : quotedPath(path);
    file->target = standardInput ? std::string() : resolved(path);
    try {
        switch (mode) {
        case FileMode::Input:
        case FileMode::StandardInput:
            openForReading(*file, standardInput);
            break;
        case FileMode::Output:
            file->fd = m_made.make(file->target);
            break;
        case FileMode::Replace: {
            requireReplaceable(file->target);
            file->replacement = std::make_unique<ReplacementFile>(file->target, m_signals, nullptr,
                                                                  false, &m_facts);
            file->fd = file->replacement->descriptor();
            break;
        }
        }
    } catch (const FileFailure &failure) {
        file->fail(failure);
    }
    slot = std::move(file);
}

namespace {

// A new version made in another folder than the one its output must be in.
[[noreturn]] void failFolderReplaced(const std::string &shown)
{
    throw RuntimeError("cannot create " + shown, "its folder was replaced during the conversion");
}

// A file output may be replaced only where the file system keeps what is renamed.
void requireReplaceableOutput(const OutputPlace &output, const std::string &target, RunFacts &facts)
{
    try {
        facts.requireReplaceableFileSystem(directoryOf(target));
    } catch (const FileFailure &failure) {
        throw failure.message(output.shown);
    }
}

} // namespace

ReplacementGroup::Ticket NumberedTextFiles::openStaged(int fileNumber, const OutputPlace &output,
                                                       ReplacementGroup &group)
{
    auto *staging = dynamic_cast<StagedReplacements *>(&group);
    if (!staging || output.kind() != OutputKind::File)
        throw std::logic_error("a staged output is a file of a group of these files");
    std::unique_ptr<OpenFile> &slot = freeNumber(fileNumber);
    auto file = std::make_unique<OpenFile>();
    file->path = output.path;
    file->shown = output.shown;
    file->target = resolved(output.path);
    // Every version of a group is made and put in place in the group's folder: its file system
    // is judged with the first.
    if (staging->size() == 0)
        requireReplaceableOutput(output, file->target, m_facts);
    try {
        requireReplaceable(file->target);
        const StagedReplacements::Added added = staging->add(file->target, file->path, file->shown);
        file->group = staging;
        file->ticket = added.ticket;
        file->staged = &added.file;
        file->fd = added.file.descriptor();
    } catch (const FileFailure &failure) {
        file->fail(failure);
    }
    if (output.folderIs && !file->staged->isIn(*output.folderIs)) {
        file->cancel();
        failFolderReplaced(file->shown);
    }
    slot = std::move(file);
    return slot->ticket;
}

void NumberedTextFiles::openOutput(int fileNumber, const OutputPlace &output)
{
    if (output.kind() == OutputKind::File) {
        requireReplaceableOutput(output, resolved(output.path), m_facts);
        open(fileNumber, FileMode::Replace, output.path);
        if (output.folderIs && !openFile(fileNumber).replacement->isIn(*output.folderIs)) {
            cancel(fileNumber);
            failFolderReplaced(output.shown);
        }
        return;
    }
    std::unique_ptr<OpenFile> &slot = freeNumber(fileNumber);
    auto file = std::make_unique<OpenFile>();
    file->path = output.path;
    file->shown = output.shown;
    file->target
        = output.kind() == OutputKind::StandardOutput ? std::string() : resolved(output.path);
    try {
        file->fd = openWrittenDirectly(output.name);
    } catch (const FileFailure &failure) {
        // Where a device is refused, the name is the user's: no folder is named.
        throw failure.message(file->shown);
    }
    slot = std::move(file);
}

bool NumberedTextFiles::atEnd(int fileNumber)
{
    OpenFile &file = openFile(fileNumber);
    return !file.reader || file.reader->atEnd();
}

// Out of the way of every read and write, which only test for it.
[[noreturn, gnu::noinline, gnu::cold]] static void failOpenTheOtherWay(const char *action,
                                                                       const std::string &shown)
{
    throw RuntimeError(std::string("cannot ") + action + ' ' + shown,
                       std::string("it is open for ") + (action[0] == 'r' ? "writing" : "reading"));
}

TextReader &NumberedTextFiles::reader(int fileNumber)
{
    OpenFile &file = openFile(fileNumber);
    if (!file.reader) [[unlikely]]
        failOpenTheOtherWay("read", file.shown);
    return *file.reader;
}

void NumberedTextFiles::writePending(OpenFile &file)
{
    const std::string_view pending = file.writer.pending();
    // Every write is checked: a short write is how a full disk shows.
    if (!pending.empty() && !writeAll(file.fd, pending.data(), pending.size()))
        throw FileFailure(Step::Write, errno).message(file.shown);
    file.writer.clear();
}

void NumberedTextFiles::writeLine(int fileNumber, std::u16string_view text)
{
    OpenFile &file = openFile(fileNumber);
    if (file.reader) [[unlikely]]
        failOpenTheOtherWay("write", file.shown);
    file.writer.writeLine(text);
    if (file.writer.full()) [[unlikely]]
        writePending(file);
}

void NumberedTextFiles::writeAsciiLines(int fileNumber, std::string_view lines)
{
    OpenFile &file = openFile(fileNumber);
    if (file.reader) [[unlikely]]
        failOpenTheOtherWay("write", file.shown);
    // A piece at a time, as writeLine leaves them.
    while (!lines.empty()) {
        const std::string_view piece = lines.substr(0, TextWriter::PieceSize);
        file.writer.writeBytes(piece);
        lines.remove_prefix(piece.size());
        if (file.writer.full())
            writePending(file);
    }
}

void NumberedTextFiles::close(int fileNumber)
{
    OpenFile &file = openFile(fileNumber);
    const bool writing = !file.reader;
    if (writing)
        writePending(file);
    if (file.staged) {
        try {
            file.staged->complete(file.inputAccess, file.inputDates);
        } catch (const FileFailure &failure) {
            file.fail(failure);
        }
        file.group->completed(file.ticket);
        file.staged = nullptr;
        file.fd = -1;
        m_files[fileNumber].reset();
        return;
    }
    if (file.replacement) {
        LeftUndone left;
        try {
            left = file.replacement->commit(file.inputAccess, file.inputDates);
        } catch (const FileFailure &failure) {
            file.fail(failure);
        }
        file.replacement.reset();
        file.fd = -1;
        if (left.any()) {
            const RuntimeError failure = placedButUndone(file.path, file.target, file.shown, left);
            m_files[fileNumber].reset();
            throw failure;
        }
    } else {
        const int fd = std::exchange(file.fd, -1);
        file.reader.reset();
        file.input.reset();
        // A file read has nothing pending that a failed close could lose.
        if (::close(fd) != 0 && writing && errno != EINTR)
            throw FileFailure(Step::Write, errno).message(file.shown);
    }
    m_files[fileNumber].reset();
}

std::string NumberedTextFiles::cancel(int fileNumber) noexcept
{
    if (fileNumber < 1 || fileNumber > MaxFileNumber || !m_files[fileNumber])
        return {};
    std::string left = m_files[fileNumber]->cancel();
    // A signal that came in the meantime takes effect now, with the new version gone.
    m_files[fileNumber].reset();
    return left;
}

void NumberedTextFiles::remove(const std::string &path)
{
    try {
        m_made.remove(resolved(path));
    } catch (const FileFailure &failure) {
        throw failure.message(quotedPath(path));
    }
}

std::optional<FileAccess> NumberedTextFiles::access(int fileNumber)
{
    OpenFile &file = openFile(fileNumber);
    // What cannot be told fails the run: a guess could widen the result.
    int error = 0;
    std::optional<FileAccess> access
        = inputAccess(file.fd, file.target, error, m_facts.effectiveUser(),
                      file.opened ? &*file.opened : nullptr);
    if (error != 0)
        throw FileFailure(Step::Read, error).message("the access list of " + file.shown);
    return access;
}

void NumberedTextFiles::limitAccess(int fileNumber, const std::optional<FileAccess> &input)
{
    openFile(fileNumber).inputAccess = input;
}

std::optional<FileDates> NumberedTextFiles::dates(int fileNumber)
{
    OpenFile &file = openFile(fileNumber);
    // Standard input has no name: whatever its file is, it lends what is made from it no date.
    if (file.target.empty() || !file.reader)
        return std::nullopt;
    struct stat info = {};
    if (::fstat(file.fd, &info) != 0)
        throw FileFailure(Step::Read, errno).message("the times of " + file.shown);
    return FileDates {info.st_atim, info.st_mtim};
}

void NumberedTextFiles::keepDates(int fileNumber, const FileDates &dates)
{
    // Only a new version is given them; an output written directly keeps its own.
    openFile(fileNumber).inputDates = dates;
}

std::unique_ptr<FolderTurn> NumberedTextFiles::takeFolder(const std::string &folder,
                                                          const Leftovers &leftovers,
                                                          LockWaiter *waiter)
{
    return std::make_unique<LockedFolderTurn>(resolved(folder), leftovers, m_signals, waiter,
                                              &m_facts, &m_syncs);
}

} // namespace varomel::runtime

/*
 * Keeps text files in maps, so that a run can be tested without touching the real disk. Operations
 * that can be made to fail first pass through record, which writes a log line and may throw the
 * failure ordered by failAt, and then do their work. Reading goes through a TextReader over the
 * content copied at open, writing through a TextWriter. Output changes disk at once, while a
 * Replace file gathers its content and reaches disk at close or, when held under a lock, at
 * putHeldInPlace.
 */
#include "tests/support/MemoryTextFiles.h"

#include "runtime/Paths.h"
#include "runtime/RuntimeError.h"
#include "runtime/text/TextReader.h"
#include "runtime/text/TextWriter.h"
#include "tests/support/TestTexts.h"

#include <cstdio>

namespace varomel::testing {

using runtime::FileMode;
using runtime::RuntimeError;

struct MemoryTextFiles::OpenFile
{
    FileMode mode;
    std::string path;
    std::string content; // what is read, or what a Replace file will put in place
    unsigned permissions = 0644; // of the file on disk
    std::optional<runtime::FileAccess> input; // what a Replace file is made from
    bool standardOutput = false;
    runtime::TextWriter writer;
    std::unique_ptr<runtime::MemorySource> source;
    // Declared last and so destroyed first, before the source it was made with.
    std::unique_ptr<runtime::TextReader> reader;
};

MemoryTextFiles::MemoryTextFiles()
    : log(&m_ownLog)
{
}

MemoryTextFiles::~MemoryTextFiles() = default;

// With the prefix "writeLine 2" and a count of 3, the third such line throws and later ones pass
// again. A count of 0 orders no failure, and a new call replaces the previous order.
void MemoryTextFiles::failAt(std::string prefix, int count, std::string reason)
{
    m_failPrefix = std::move(prefix);
    m_failCountdown = count;
    m_failReason = std::move(reason);
}

// The line is logged before it may throw, so a failed operation shows in the log too. Callers
// record before they act, which leaves the file as it was on failure. afterOperation is called
// from here, thus before the operation's own work, and not for a line that failed.
void MemoryTextFiles::record(const std::string &line)
{
    log->push_back(line);
    if (m_failCountdown > 0 && line.starts_with(m_failPrefix) && --m_failCountdown == 0)
        throw RuntimeError("operation " + line, m_failReason);
    if (afterOperation)
        afterOperation(line);
}

// Throws for a number that is not open, so callers need no check of their own.
MemoryTextFiles::OpenFile &MemoryTextFiles::file(int fileNumber)
{
    const auto found = m_open.find(fileNumber);
    if (found == m_open.end())
        throw RuntimeError("file number " + std::to_string(fileNumber), "not open");
    return *found->second;
}

std::set<int> MemoryTextFiles::openNumbers() const
{
    std::set<int> numbers;
    for (const auto &entry : m_open)
        numbers.insert(entry.first);
    return numbers;
}

void MemoryTextFiles::open(int fileNumber, FileMode mode, const std::string &path)
{
    // Indexed by the enum's value, so the names have to stay in FileMode's order.
    static const char *const modeNames[] = {"Input", "Output", "Replace", "StandardInput"};
    record("open " + std::to_string(fileNumber) + ' ' + modeNames[static_cast<int>(mode)] + ' '
           + runtime::shownPath(path));
    // Checked before disk is touched: opening a number twice must not empty the file at path.
    if (m_open.contains(fileNumber))
        throw RuntimeError("file number " + std::to_string(fileNumber), "already open");
    auto opened = std::make_unique<OpenFile>();
    opened->mode = mode;
    opened->path = path;
    if (mode == FileMode::StandardInput) {
        opened->content = standardInput;
        opened->source = std::make_unique<runtime::MemorySource>(opened->content);
        opened->permissions = 0777;
        opened->reader
            = std::make_unique<runtime::TextReader>(*opened->source, "standard input", pieceSize);
    } else if (mode == FileMode::Input) {
        const auto found = disk.find(path);
        if (found == disk.end())
            throw RuntimeError("cannot open " + runtime::quotedPath(path),
                               "No such file or directory");
        opened->content = found->second;
        if (const auto bits = modes.find(path); bits != modes.end())
            opened->permissions = bits->second;
        opened->source = std::make_unique<runtime::MemorySource>(opened->content);
        opened->reader = std::make_unique<runtime::TextReader>(
            *opened->source, runtime::quotedPath(path), pieceSize);
    } else if (mode == FileMode::Output) {
        // Creates the entry or empties it at once. Replace has no branch here, because the old
        // file stays on disk until close.
        disk[path].clear();
    }
    m_open.emplace(fileNumber, std::move(opened));
}

runtime::OutputPlace MemoryTextFiles::resolveOutput(const std::string &path)
{
    // Only regular files are kept here: what the user names is replaced as the result is, but
    // for the names of open descriptors.
    const int descriptor = runtime::descriptorNamed(path);
    const runtime::OutputKind kind
        = descriptor >= 0 ? runtime::OutputKind::Descriptor : runtime::OutputKind::File;
    return {path,
            runtime::directoryOf(path),
            runtime::quotedPath(path),
            {kind, path, descriptor, false}};
}

void MemoryTextFiles::openOutput(int fileNumber, const runtime::OutputPlace &output)
{
    // A File is opened as Replace, and open does the recording and the check for a number in use.
    // Other output gathers in standardOutput and touches no file on disk.
    if (output.kind() == runtime::OutputKind::File) {
        open(fileNumber, FileMode::Replace, output.path);
        return;
    }
    record("open " + std::to_string(fileNumber) + " StandardOutput "
           + runtime::shownPath(output.path));
    if (m_open.contains(fileNumber))
        throw RuntimeError("file number " + std::to_string(fileNumber), "already open");
    auto opened = std::make_unique<OpenFile>();
    opened->mode = FileMode::Output;
    opened->standardOutput = true;
    m_open.emplace(fileNumber, std::move(opened));
}

bool MemoryTextFiles::atEnd(int fileNumber)
{
    record("atEnd " + std::to_string(fileNumber));
    return file(fileNumber).reader->atEnd();
}

std::u16string_view MemoryTextFiles::readItem(int fileNumber, std::ptrdiff_t maxLength)
{
    record("readItem " + std::to_string(fileNumber));
    return file(fileNumber).reader->readItem(maxLength);
}

std::ptrdiff_t MemoryTextFiles::itemLine(int fileNumber)
{
    // Not recorded: asking for the line leaves no trace in the log and cannot use up a failure's
    // count.
    return file(fileNumber).reader->itemLine();
}

std::u16string_view MemoryTextFiles::readLine(int fileNumber, std::ptrdiff_t maxLength)
{
    record("readLine " + std::to_string(fileNumber));
    return file(fileNumber).reader->readLine(maxLength);
}

std::ptrdiff_t MemoryTextFiles::readPlainItems(int fileNumber, std::ptrdiff_t mostItems,
                                               std::ptrdiff_t mostCharacters,
                                               std::vector<char16_t> &characters,
                                               std::vector<std::uint32_t> &ends)
{
    record("readPlainItems " + std::to_string(fileNumber));
    return file(fileNumber).reader->readPlainItems(mostItems, mostCharacters, characters, ends);
}

std::ptrdiff_t MemoryTextFiles::readCharacterLines(int fileNumber, std::ptrdiff_t mostLines,
                                                   std::vector<char16_t> &characters,
                                                   std::vector<std::uint32_t> &ends)
{
    record("readCharacterLines " + std::to_string(fileNumber));
    return file(fileNumber).reader->readCharacterLines(mostLines, characters, ends);
}

void MemoryTextFiles::writeLine(int fileNumber, std::u16string_view text)
{
    // The text is part of the logged line, so failAt can pick a line by its content as well.
    record("writeLine " + std::to_string(fileNumber) + ' ' + utf8(text));
    OpenFile &opened = file(fileNumber);
    std::string &target = opened.mode == FileMode::Replace ? opened.content
        : opened.standardOutput                            ? standardOutput
                                                           : disk[opened.path];
    // A new writer for each file, as a file starts.
    if (target.empty())
        opened.writer = {};
    // The writer's pending bytes are taken over at once and then cleared, so that the next line
    // does not add them again.
    opened.writer.writeLine(text);
    target += opened.writer.pending();
    opened.writer.clear();
}

void MemoryTextFiles::writeAsciiLines(int fileNumber, std::string_view lines)
{
    // Line by line, so that the log, and a failure put into the nth line, are as writeLine's.
    while (!lines.empty()) {
        // For "a\n\nb" this writes a, an empty line and b. A last line without a newline gives
        // npos, and all that is left is taken; a final newline adds no empty line.
        const size_t end = lines.find('\n');
        writeLine(fileNumber, utf16(lines.substr(0, end)));
        lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    }
}

void MemoryTextFiles::close(int fileNumber)
{
    // A failure thrown here leaves the file open and disk unchanged, so cancel can still drop it.
    record("close " + std::to_string(fileNumber));
    OpenFile &opened = file(fileNumber);
    if (opened.mode == FileMode::Replace) {
        // One user's files, as the real ones decide it.
        runtime::ResultFacts facts;
        facts.input = opened.input;
        facts.created = {FileOwner, FileOwner, 0600};
        // Has to be asked before disk gets its new entry below, or a new file would pass for an
        // old result.
        if (disk.contains(opened.path))
            facts.oldResult = accessOf(opened.path);
        facts.effectiveUser = FileOwner;
        facts.umask = 022;
        const unsigned mode = runtime::resultAccess(facts).mode;
        // Holding takes both the request and a lock; without the lock the file goes straight to
        // disk. The content is copied, as the open file is erased below.
        if (m_holding && m_locked) {
            log->push_back("hold " + std::to_string(fileNumber) + ' ' + opened.path);
            m_held.push_back({opened.path, opened.content, mode});
        } else {
            disk[opened.path] = opened.content;
            modes[opened.path] = mode;
        }
    }
    m_open.erase(fileNumber);
}

std::vector<std::optional<RuntimeError>> MemoryTextFiles::putHeldInPlace()
{
    std::vector<std::optional<RuntimeError>> results;
    for (const HeldFile &held : m_held) {
        // Each file has its own try, so one failure does not stop those after it. The results keep
        // the order of m_held: if the second of three fails, entries 0 and 2 are empty and entry 1
        // holds the error.
        try {
            record("place " + held.path);
            disk[held.path] = held.content;
            modes[held.path] = held.mode;
            results.emplace_back();
        } catch (const RuntimeError &error) {
            results.emplace_back(error);
        }
    }
    // Has to come before unlockDirectory, which does nothing while held files remain.
    m_held.clear();
    unlockDirectory();
    return results;
}

std::string MemoryTextFiles::cancel(int fileNumber) noexcept
{
    // Pushed directly, since record may throw and an exception leaving a noexcept function ends
    // the program.
    log->push_back("cancel " + std::to_string(fileNumber));
    // Looked up before the erase. A number that is not open is no error here and gives an empty
    // string; a Replace file's gathered content is dropped and disk stays as it was.
    const bool replacing
        = m_open.contains(fileNumber) && m_open.at(fileNumber)->mode == FileMode::Replace;
    m_open.erase(fileNumber);
    return replacing ? cancelLeaves : std::string();
}

runtime::FileAccess MemoryTextFiles::accessOf(const std::string &path) const
{
    const auto bits = modes.find(path);
    return {FileOwner, FileOwner, bits != modes.end() ? bits->second : 0644};
}

std::optional<runtime::FileAccess> MemoryTextFiles::access(int fileNumber)
{
    const OpenFile &opened = file(fileNumber);
    if (opened.mode == FileMode::StandardInput || opened.standardOutput)
        return std::nullopt;
    return accessOf(opened.path);
}

void MemoryTextFiles::limitAccess(int fileNumber, const std::optional<runtime::FileAccess> &input)
{
    // Access of 0644 is logged as 644, a missing input as stream.
    char mode[8] = "stream";
    if (input)
        std::snprintf(mode, sizeof mode, "%03o", input->mode);
    record("limitAccess " + std::to_string(fileNumber) + ' ' + mode);
    file(fileNumber).input = input;
}

void MemoryTextFiles::removeLeftovers(const std::string &, const std::string &) noexcept
{
    log->push_back("leftovers");
}

void MemoryTextFiles::remove(const std::string &path)
{
    record("remove " + runtime::shownPath(path));
    if (disk.erase(path) == 0)
        throw RuntimeError("cannot delete " + runtime::quotedPath(path),
                           "No such file or directory");
}

runtime::FileIdentity MemoryTextFiles::identify(const std::string &first, const std::string &second)
{
    using runtime::FileIdentity;
    // Existence comes first: even two equal names are Different when the file is not on disk.
    if (!disk.contains(first) || !disk.contains(second))
        return FileIdentity::Different;
    if (first == second)
        return FileIdentity::SameName;
    for (const auto &group : sameFiles) {
        if (group.contains(first) && group.contains(second))
            return FileIdentity::OtherName;
    }
    return FileIdentity::Different;
}

std::optional<std::string> MemoryTextFiles::folderIdentity(const std::string &path)
{
    const auto found = folders.find(path);
    return found == folders.end() ? std::nullopt : std::optional(found->second);
}

bool MemoryTextFiles::descriptorIs(int fd, const std::string &path)
{
    const auto found = descriptorFiles.find(fd);
    return found != descriptorFiles.end() && found->second == path;
}

void MemoryTextFiles::lockDirectory(const std::string &directory)
{
    // The current folder is logged as a bare lock, others with their path.
    record(directory == "." ? std::string("lock") : "lock " + runtime::shownPath(directory));
    m_locked = true;
}

void MemoryTextFiles::unlockDirectory() noexcept
{
    // Held files keep it.
    if (!m_held.empty())
        return;
    log->push_back("unlock");
    m_locked = false;
}

} // namespace varomel::testing

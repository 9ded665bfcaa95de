/*
 * Keeps files, folders, bits and times in maps and does the work of the text files on them,
 * writing steps to one log. Operations that go through record can be made to fail there or be
 * followed by a test's callback. open makes an OpenFile under its number; reads go through a
 * TextReader over a copy of the content, and writes through a TextWriter. Replaced files gather
 * their text in the OpenFile, and close puts it on the disk map, or into a group whose commit does
 * so later. takeFolder gives the turn from which such groups come.
 */
#include "tests/support/MemoryTextFiles.h"

#include "runtime/Paths.h"
#include "runtime/RuntimeError.h"
#include "runtime/text/TextReader.h"
#include "runtime/text/TextWriter.h"
#include "tests/support/TestTexts.h"

#include <algorithm>
#include <cerrno>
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
    std::optional<runtime::FileDates> dates; // the times a Replace file is to be given
    // Sends written lines to the standardOutput text instead of the disk, and makes access give
    // nothing.
    bool standardOutput = false;
    runtime::TextWriter writer;
    // Declared before reader, which refers to it, so that the reader is destroyed first.
    std::unique_ptr<runtime::MemorySource> source;
    std::unique_ptr<runtime::TextReader> reader;
    // A staged file's group, and its ticket there.
    Group *group = nullptr;
    // Used by close as an index into the group's versions.
    runtime::ReplacementGroup::Ticket ticket = 0;
};

class MemoryTextFiles::Group final : public runtime::ReplacementGroup
{
public:
    Group(MemoryTextFiles &files, runtime::GroupBounds bounds)
        : ReplacementGroup(std::move(bounds))
        , m_files(files)
    {
    }

    // Each one's path, content and bits, once complete.
    struct Version
    {
        std::string path;
        std::string content;
        unsigned mode = 0;
        bool complete = false;
        std::optional<runtime::FileDates> dates = {};
    };
    // In the order of the add calls, since a ticket is an index here; nothing may be taken out or
    // moved before commit.
    std::vector<Version> versions;

    Ticket add(const std::string &path)
    {
        // Incomplete until the file is closed, so commit reports a file that was cancelled or is
        // still open instead of placing it.
        versions.push_back({path, {}, 0, false, {}});
        return nextTicket();
    }

    // Gives one result for each version, in the order they were added. A failure is kept as that
    // file's result, and the ones after it are still placed.
    Results commit() override
    {
        Results results;
        for (const Version &version : versions) {
            if (!version.complete) {
                results.emplace_back(RuntimeError(version.path, "it was not complete"));
                continue;
            }
            try {
                // Recorded before the maps change, so a failure put in here leaves the old file
                // with its content, bits and times.
                m_files.record("place " + version.path);
                m_files.disk[version.path] = version.content;
                m_files.modes[version.path] = version.mode;
                m_files.giveDates(version.path, version.dates);
                // An empty result stands for a file that was placed.
                results.emplace_back();
            } catch (const RuntimeError &error) {
                results.emplace_back(error);
            }
        }
        versions.clear();
        return results;
    }

private:
    MemoryTextFiles &m_files;
};

class MemoryTextFiles::Turn final : public runtime::FolderTurn
{
public:
    explicit Turn(MemoryTextFiles &files)
        : m_files(files)
    {
    }
    ~Turn() override
    {
        // Goes to the log directly: record can throw, and a destructor must not.
        m_files.log->push_back("unlock");
        m_files.m_locked = false;
    }
    // A copy would log a second unlock and clear m_locked while the other turn still holds the
    // folder.
    Turn(const Turn &) = delete;
    Turn &operator=(const Turn &) = delete;

    std::unique_ptr<runtime::ReplacementGroup> beginGroup(runtime::GroupBounds bounds) override
    {
        return std::make_unique<Group>(m_files, std::move(bounds));
    }

private:
    MemoryTextFiles &m_files;
};

MemoryTextFiles::MemoryTextFiles()
    : log(&m_ownLog)
{
}

// Defined here because OpenFile is complete only in this file, and the pointers in m_open need
// that to delete it.
MemoryTextFiles::~MemoryTextFiles() = default;

// The count-th line from now that starts with prefix fails. With "writeLine 2 " and 3, two lines
// to file 2 pass and the third throws; the space at the end keeps file 20 out. A count of 0 fails
// nothing.
void MemoryTextFiles::failAt(std::string prefix, int count, std::string reason)
{
    m_failPrefix = std::move(prefix);
    m_failCountdown = count;
    m_failReason = std::move(reason);
}

void MemoryTextFiles::record(const std::string &line)
{
    // Logged before the failure, so the log shows the step that failed.
    log->push_back(line);
    // The countdown moves only on a line with the prefix and rests at 0 afterwards, so a failure
    // comes once. afterOperation is not called for the line that fails.
    if (m_failCountdown > 0 && line.starts_with(m_failPrefix) && --m_failCountdown == 0)
        throw RuntimeError("operation " + line, m_failReason);
    if (afterOperation)
        afterOperation(line);
}

MemoryTextFiles::OpenFile &MemoryTextFiles::file(int fileNumber)
{
    const auto found = m_open.find(fileNumber);
    if (found == m_open.end())
        throw RuntimeError("file number " + std::to_string(fileNumber), "not open");
    // The reference is good until the number is closed or cancelled.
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
    // Indexed by the value of FileMode, so the order must follow that enumeration.
    static const char *const modeNames[] = {"Input", "Output", "Replace", "StandardInput"};
    record("open " + std::to_string(fileNumber) + ' ' + modeNames[static_cast<int>(mode)] + ' '
           + runtime::shownPath(path));
    if (m_open.contains(fileNumber))
        throw RuntimeError("file number " + std::to_string(fileNumber), "already open");
    // Put into m_open only at the very end, so an open that throws leaves the number free.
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
        // A copy, so a result can be placed under the same path while this file is still being
        // read.
        opened->content = found->second;
        if (const auto bits = modes.find(path); bits != modes.end())
            opened->permissions = bits->second;
        opened->source = std::make_unique<runtime::MemorySource>(opened->content);
        opened->reader = std::make_unique<runtime::TextReader>(
            *opened->source, runtime::quotedPath(path), pieceSize);
    } else if (mode == FileMode::Output) {
        // The old content is gone at once, or an empty file appears. Replace has no branch here:
        // the disk stays as it is until close or commit.
        disk[path].clear();
        fileDates.erase(path);
    }
    m_open.emplace(fileNumber, std::move(opened));
}

runtime::OutputPlace MemoryTextFiles::resolveOutput(const std::string &path)
{
    // Only regular files are kept here: what the user names is replaced as the result is, but
    // for the names of open descriptors.
    const int descriptor = runtime::descriptorNamed(path);
    // Descriptor numbers start at 0, so a negative one means that the path names no descriptor.
    const runtime::OutputKind kind
        = descriptor >= 0 ? runtime::OutputKind::Descriptor : runtime::OutputKind::File;
    return {path,
            runtime::directoryOf(path),
            runtime::quotedPath(path),
            {kind, path, descriptor, false}};
}

void MemoryTextFiles::openOutput(int fileNumber, const runtime::OutputPlace &output)
{
    // Logged by open as a Replace; the descriptor case below writes its own log line.
    if (output.kind() == runtime::OutputKind::File) {
        open(fileNumber, FileMode::Replace, output.path);
        return;
    }
    record("open " + std::to_string(fileNumber) + " StandardOutput "
           + runtime::shownPath(output.path));
    if (m_open.contains(fileNumber))
        throw RuntimeError("file number " + std::to_string(fileNumber), "already open");
    auto opened = std::make_unique<OpenFile>();
    // The path stays empty; the standardOutput flag, not the path, decides where the lines go.
    opened->mode = FileMode::Output;
    opened->standardOutput = true;
    m_open.emplace(fileNumber, std::move(opened));
}

runtime::ReplacementGroup::Ticket MemoryTextFiles::openStaged(int fileNumber,
                                                              const runtime::OutputPlace &output,
                                                              runtime::ReplacementGroup &group)
{
    // Throws std::bad_cast for a group of another kind, before anything is opened or logged.
    auto &staging = dynamic_cast<Group &>(group);
    open(fileNumber, FileMode::Replace, output.path);
    OpenFile &opened = file(fileNumber);
    // Set after open has succeeded, so a failed open adds no version to the group.
    opened.group = &staging;
    opened.ticket = staging.add(output.path);
    return opened.ticket;
}

bool MemoryTextFiles::atEnd(int fileNumber)
{
    record("atEnd " + std::to_string(fileNumber));
    // As with the other reading operations, the number must be open as Input or StandardInput,
    // since a reader is made for those two alone.
    return file(fileNumber).reader->atEnd();
}

std::u16string_view MemoryTextFiles::readItem(int fileNumber, std::ptrdiff_t maxLength)
{
    record("readItem " + std::to_string(fileNumber));
    return file(fileNumber).reader->readItem(maxLength);
}

std::ptrdiff_t MemoryTextFiles::itemLine(int fileNumber)
{
    // Not logged, so asking for the line does not change the steps that a test compares.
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
    // One log line for the whole batch, however many items it brings.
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

std::ptrdiff_t MemoryTextFiles::readCharacterBytes(int fileNumber, std::span<char> characters)
{
    record("readCharacterBytes " + std::to_string(fileNumber));
    return file(fileNumber).reader->readCharacterBytes(characters);
}

void MemoryTextFiles::writeLine(int fileNumber, std::u16string_view text)
{
    record("writeLine " + std::to_string(fileNumber) + ' ' + utf8(text));
    OpenFile &opened = file(fileNumber);
    // A Replace file gathers its text out of sight, while standard output and Output files show
    // each line as soon as it is written.
    std::string &target = opened.mode == FileMode::Replace ? opened.content
        : opened.standardOutput                            ? standardOutput
                                                           : disk[opened.path];
    // A new writer for each file, as a file starts.
    if (target.empty())
        opened.writer = {};
    opened.writer.writeLine(text);
    // Taken over after each line and then cleared, as the next call would otherwise add the same
    // text again.
    target += opened.writer.pending();
    opened.writer.clear();
}

void MemoryTextFiles::writeAsciiLines(int fileNumber, std::string_view lines)
{
    // Line by line, so that the log, and a failure put into the nth line, are as writeLine's.
    while (!lines.empty()) {
        // For "a\nb" end is 1 and "a" is written; then no break is found and "b" is written whole.
        // "a\n" gives one line, not a second empty one, and an empty view gives none.
        const size_t end = lines.find('\n');
        writeLine(fileNumber, utf16(lines.substr(0, end)));
        lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    }
}

void MemoryTextFiles::close(int fileNumber)
{
    // A failure put in here leaves the file open and the disk as it was, so the number can still
    // be cancelled.
    record("close " + std::to_string(fileNumber));
    OpenFile &opened = file(fileNumber);
    if (opened.mode == FileMode::Replace) {
        // One user's files, as the real ones decide it.
        runtime::ResultFacts facts;
        facts.input = opened.input;
        facts.created = {FileOwner, FileOwner, 0600};
        // The bits of a file already at the path count in the decision; for a new path oldResult
        // stays empty.
        if (disk.contains(opened.path))
            facts.oldResult = accessOf(opened.path);
        facts.effectiveUser = FileOwner;
        facts.umask = 022;
        const unsigned mode = runtime::resultAccess(facts).mode;
        // Comes before the content is placed, so a failure with the times leaves the old result
        // whole.
        if (opened.dates)
            record("setTimes " + std::to_string(fileNumber) + ' ' + opened.path);
        if (opened.group) {
            // Pushed directly, so no failure can be put in at this point.
            log->push_back("hold " + std::to_string(fileNumber) + ' ' + opened.path);
            // Content, bits and times are copied into the version, which no longer needs the open
            // file removed below.
            opened.group->versions.at(opened.ticket)
                = {opened.path, opened.content, mode, true, opened.dates};
        } else {
            disk[opened.path] = opened.content;
            modes[opened.path] = mode;
            giveDates(opened.path, opened.dates);
        }
    }
    // For files that are not replaced, this is all that close does after logging.
    m_open.erase(fileNumber);
}

std::string MemoryTextFiles::cancel(int fileNumber) noexcept
{
    // Pushed directly because record may throw, which would end the program in a noexcept
    // function.
    log->push_back("cancel " + std::to_string(fileNumber));
    // A number that is not open is accepted: it gives an empty text, as files that are not
    // replaced do.
    const bool replacing
        = m_open.contains(fileNumber) && m_open.at(fileNumber)->mode == FileMode::Replace;
    m_open.erase(fileNumber);
    // The disk needs no repair, since a Replace file has not touched it yet. A staged one leaves
    // its incomplete version in the group, where commit reports it.
    return replacing ? cancelLeaves : std::string();
}

runtime::FileAccess MemoryTextFiles::accessOf(const std::string &path) const
{
    const auto bits = modes.find(path);
    // A file without an entry in modes counts as 0644.
    return {FileOwner, FileOwner, bits != modes.end() ? bits->second : 0644};
}

std::optional<runtime::FileAccess> MemoryTextFiles::access(int fileNumber)
{
    const OpenFile &opened = file(fileNumber);
    // Streams have no path on the disk map whose bits could be given.
    if (opened.mode == FileMode::StandardInput || opened.standardOutput)
        return std::nullopt;
    return accessOf(opened.path);
}

void MemoryTextFiles::limitAccess(int fileNumber, const std::optional<runtime::FileAccess> &input)
{
    // The word is logged when there is no input access. Otherwise the bits are shown in octal with
    // at least three digits, so 0640 reads "640".
    char mode[8] = "stream";
    if (input)
        std::snprintf(mode, sizeof mode, "%03o", input->mode);
    record("limitAccess " + std::to_string(fileNumber) + ' ' + mode);
    // Only kept here; it takes effect when close works out the result's bits.
    file(fileNumber).input = input;
}

std::optional<runtime::FileDates> MemoryTextFiles::dates(int fileNumber)
{
    record("dates " + std::to_string(fileNumber));
    const OpenFile &opened = file(fileNumber);
    if (opened.mode != FileMode::Input)
        return std::nullopt;
    const auto found = fileDates.find(opened.path);
    // An input without known times gives default FileDates, which is not the same as the nothing
    // given for other modes.
    return found != fileDates.end() ? found->second : runtime::FileDates {};
}

void MemoryTextFiles::keepDates(int fileNumber, const runtime::FileDates &dates)
{
    record("keepDates " + std::to_string(fileNumber));
    // Kept until the file is placed, by close or by the group's commit.
    file(fileNumber).dates = dates;
}

void MemoryTextFiles::giveDates(const std::string &path,
                                const std::optional<runtime::FileDates> &dates)
{
    // Without dates the entry is removed, so a new file does not inherit the times of the one it
    // replaces.
    if (dates)
        fileDates[path] = *dates;
    else
        fileDates.erase(path);
}

void MemoryTextFiles::remove(const std::string &path)
{
    record("remove " + runtime::shownPath(path));
    fileDates.erase(path);
    // erase gives the number of entries removed; 0 means that there was no such file.
    if (disk.erase(path) == 0)
        throw RuntimeError("cannot delete " + runtime::quotedPath(path),
                           "No such file or directory");
}

runtime::FileIdentity MemoryTextFiles::identify(const std::string &first, const std::string &second)
{
    using runtime::FileIdentity;
    // Asked first, so even two equal names are Different when no such file exists.
    if (!disk.contains(first) || !disk.contains(second))
        return FileIdentity::Different;
    if (first == second)
        return FileIdentity::SameName;
    // Each group is a set of paths that count as names of one file.
    for (const auto &group : sameFiles) {
        if (group.contains(first) && group.contains(second))
            return FileIdentity::OtherName;
    }
    return FileIdentity::Different;
}

runtime::FolderLook MemoryTextFiles::folderLook(const std::string &path)
{
    // Comes first, so a folder listed in both maps fails with its error.
    if (const auto failing = unreachable.find(path); failing != unreachable.end())
        return {std::nullopt, failing->second};
    if (const auto found = folders.find(path); found != folders.end())
        return {runtime::FolderIdentity {0, found->second}};
    // Error 0 without an identity means that something is there but is no folder; ENOENT means
    // that nothing is there.
    return {std::nullopt, disk.contains(path) ? 0 : ENOENT};
}

bool MemoryTextFiles::descriptorIs(int fd, const std::string &path)
{
    const auto found = descriptorFiles.find(fd);
    return found != descriptorFiles.end() && found->second == path;
}

void MemoryTextFiles::checkOutput(const runtime::OutputPlace &output)
{
    // Logged before the refusal, so a refused output still leaves its check in the log.
    record("check " + output.path);
    if (const auto refused = refusedOutputs.find(output.path); refused != refusedOutputs.end())
        throw RuntimeError("cannot replace " + output.shown, refused->second);
}

void MemoryTextFiles::checkWorkFile(const std::string &path)
{
    // Changes nothing, but gives failAt a step at which a work file can be refused.
    record("check work " + path);
}

bool MemoryTextFiles::isUpToDate(const std::string &, const runtime::OutputPlace &output)
{
    return upToDate.contains(output.path);
}

runtime::FoldersMade MemoryTextFiles::makeFolders(const std::string &base,
                                                  const std::string &relativePath)
{
    return walkFolders(base, relativePath, true);
}

runtime::FoldersMade MemoryTextFiles::lookAtFolders(const std::string &base,
                                                    const std::string &relativePath)
{
    return walkFolders(base, relativePath, false);
}

// Goes down relativePath one folder at a time and stops at the first that cannot be entered,
// giving the path up to it and the reason. An empty relativePath gives the identity of base
// itself.
runtime::FoldersMade MemoryTextFiles::walkFolders(const std::string &base,
                                                  const std::string &relativePath, bool make)
{
    runtime::FolderLook look = folderLook(base);
    if (!look.identity)
        return {std::nullopt, {}, false, look.error};
    std::string walked;
    for (size_t from = 0; from < relativePath.size();) {
        // For "a/b" slash is 1 and walked is "a", then from is 2, slash is 3 and walked is "a/b".
        // The bound by size stands in for the slash that the last name lacks.
        const size_t slash = std::min(relativePath.find('/', from), relativePath.size());
        walked = relativePath.substr(0, slash);
        from = slash + 1;
        // Under the root the base is left out, so the key is "/a" and not "//a".
        const std::string folder = (base == "/" ? "" : base) + '/' + walked;
        // Looked at before folders, so a link stops the walk even where its path is also listed as
        // a folder.
        if (links.contains(folder))
            return {std::nullopt, walked, true, 0};
        if (const auto failing = unreachable.find(folder); failing != unreachable.end())
            return {std::nullopt, walked, false, failing->second};
        if (!folders.contains(folder)) {
            // A file in the way gives error 0, as in folderLook.
            if (disk.contains(folder))
                return {std::nullopt, walked, false, 0};
            if (!make)
                return {std::nullopt, walked, false, ENOENT};
            // One more than the highest identity in use, so identities 1 and 4 give 5, and the
            // first folder of all gets 1.
            std::uint64_t made = 1;
            for (const auto &[name, identity] : folders)
                made = std::max(made, identity + 1);
            // Made before the line is recorded: afterOperation already finds the folder, and a
            // failure put in at mkdir leaves it there.
            folders[folder] = made;
            record("mkdir " + runtime::shownPath(folder));
        }
        look = folderLook(folder);
    }
    return {look.identity, {}, false, 0};
}

std::unique_ptr<runtime::FolderTurn>
MemoryTextFiles::takeFolder(const std::string &folder, const runtime::Leftovers &leftovers,
                            runtime::LockWaiter *)
{
    // The current folder is logged as plain "lock". A failure here comes before m_locked is set
    // and before there is a turn, so no unlock follows.
    record(folder == "." ? std::string("lock") : "lock " + runtime::shownPath(folder));
    m_locked = true;
    auto turn = std::make_unique<Turn>(*this);
    // Only noted in the log; nothing is removed from the disk map.
    if (!leftovers.workFile.empty())
        log->push_back("leftovers");
    return turn;
}

} // namespace varomel::testing

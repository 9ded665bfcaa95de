#include "runtime/files/NumberedTextFiles.h"

#include "runtime/Paths.h"
#include "runtime/RuntimeError.h"
#include "runtime/files/FileChecks.h"
#include "runtime/files/FileFailure.h"
#include "runtime/files/FileNames.h"
#include "runtime/files/OutputDevice.h"
#include "runtime/files/ReplacementFile.h"
#include "runtime/text/TextReader.h"
#include "runtime/text/TextWriter.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace varomel::runtime {

namespace {

using Step = FileFailure::Step;

// A duplicate of a descriptor, to be closed as a file is. Throws FileFailure (step).
int duplicate(int fd, Step step)
{
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        throw FileFailure(step, errno);
    return copy;
}

// Whether the folder at path is the one open as fd: NameStands, NameTaken, or the error that
// kept it from being looked at.
int checkFolder(int fd, const std::string &path)
{
    struct stat open = {};
    struct stat named = {};
    if (::fstat(fd, &open) != 0 || ::stat(path.c_str(), &named) != 0)
        return errno;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino ? NameStands : NameTaken;
}

// A name in the target's folder, as the user spelled that folder in path.
std::string besideTarget(const std::string &path, const std::string &name)
{
    const size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name;
}

// The failure of a replacement whose new version is in place, but whose private folder, named
// folder, is left beside it (for error): said, and the run fails.
RuntimeError privateFolderLeft(const std::string &path, const std::string &shown,
                               const std::string &folder, int error)
{
    return {"cannot delete " + quotedPath(besideTarget(path, folder)),
            systemReason(error) + "; the new " + shown + " is in place"};
}

[[noreturn, gnu::noinline, gnu::cold]] void failOnNumber(int fileNumber, const char *reason)
{
    throw RuntimeError("file number " + std::to_string(fileNumber), reason);
}

} // namespace

struct NumberedTextFiles::OpenFile
{
    std::string path; // as the caller gave it
    std::string shown; // the file as messages show it
    std::string target; // the resolved path
    int fd = -1;
    std::unique_ptr<DescriptorSource> input;
    std::unique_ptr<TextReader> reader;
    TextWriter writer;
    // The new version of a replaced file, until it takes the target's place or is cancelled,
    // and the access of the input that it is made from.
    std::unique_ptr<ReplacementFile> replacement;
    std::optional<FileAccess> inputAccess;
    // Held at its close, to be put in place with the others of its group.
    bool held = false;

    // Every failure of a piece, in the user's words.
    [[noreturn]] void fail(const FileFailure &failure) const
    {
        throw failure.message(shown, target);
    }

    // Closes the file; a new version that cannot be removed is named, as the user gave the
    // path, in the result.
    std::string cancel() noexcept
    {
        reader.reset();
        input.reset();
        if (fd >= 0 && !replacement)
            ::close(fd);
        fd = -1;
        if (!replacement)
            return {};
        std::string left = replacement->cancel();
        replacement.reset();
        if (left.empty())
            return {};
        try {
            return besideTarget(path, left);
        } catch (const std::bad_alloc &) {
            return left;
        }
    }

    ~OpenFile() { cancel(); }
};

NumberedTextFiles::NumberedTextFiles(std::string baseDirectory, std::ptrdiff_t pieceSize,
                                     EndingSignals ending, LockWaiter *waiter)
    : m_baseDirectory(std::move(baseDirectory))
    , m_waiter(waiter)
    , m_pieceSize(pieceSize)
    , m_signals(ending)
{
}

NumberedTextFiles::~NumberedTextFiles()
{
    for (int fileNumber = 1; fileNumber <= MaxFileNumber; ++fileNumber)
        cancel(fileNumber);
    // Held files that were not put in place are cancelled: the old versions stay.
    m_held.clear();
    releaseGroup();
}

std::string NumberedTextFiles::resolved(const std::string &path) const
{
    if (m_baseDirectory.empty() || path.starts_with('/'))
        return path;
    return m_baseDirectory + '/' + path;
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
        file.fd = duplicate(STDIN_FILENO, Step::Read);
    else if (m_made.contains(file.target))
        file.fd = m_made.reopen(file.target);
    else
        file.fd = openRegular(Step::Open, file.target, O_RDONLY);
    file.input = std::make_unique<DescriptorSource>(file.fd);
    file.reader = std::make_unique<TextReader>(*file.input, file.shown, m_pieceSize);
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
            std::shared_ptr<PrivateFolder> group = groupFolderFor(file->target);
            file->held = group != nullptr;
            file->replacement = std::make_unique<ReplacementFile>(
                file->target, m_signals, std::move(group), file->held && m_groupSwept);
            file->fd = file->replacement->descriptor();
            break;
        }
        }
    } catch (const FileFailure &failure) {
        file->fail(failure);
    }
    slot = std::move(file);
}

OutputPlace NumberedTextFiles::resolveOutput(const std::string &path)
{
    return {path, directoryOf(path), quotedPath(path), resolveOutputName(resolved(path))};
}

void NumberedTextFiles::openOutput(int fileNumber, const OutputPlace &output)
{
    if (output.kind() == OutputKind::File) {
        try {
            requireReplaceableFileSystem(directoryOf(resolved(output.path)));
        } catch (const FileFailure &failure) {
            throw failure.message(output.shown);
        }
        open(fileNumber, FileMode::Replace, output.path);
        return;
    }
    std::unique_ptr<OpenFile> &slot = freeNumber(fileNumber);
    auto file = std::make_unique<OpenFile>();
    file->path = output.path;
    file->shown = output.shown;
    file->target
        = output.kind() == OutputKind::StandardOutput ? std::string() : resolved(output.path);
    try {
        switch (output.kind()) {
        case OutputKind::StandardOutput:
            file->fd = duplicate(STDOUT_FILENO, Step::Write);
            break;
        case OutputKind::Descriptor:
            file->fd = openNamedDescriptor(output.name);
            break;
        case OutputKind::Device:
        case OutputKind::File:
            file->fd = openOutputDevice(output.name);
            break;
        }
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

std::u16string_view NumberedTextFiles::readItem(int fileNumber, std::ptrdiff_t maxLength)
{
    return reader(fileNumber).readItem(maxLength);
}

std::ptrdiff_t NumberedTextFiles::itemLine(int fileNumber)
{
    return reader(fileNumber).itemLine();
}

std::u16string_view NumberedTextFiles::readLine(int fileNumber, std::ptrdiff_t maxLength)
{
    return reader(fileNumber).readLine(maxLength);
}

std::ptrdiff_t NumberedTextFiles::readPlainItems(int fileNumber, std::ptrdiff_t mostItems,
                                                 std::ptrdiff_t mostCharacters,
                                                 std::vector<char16_t> &characters,
                                                 std::vector<std::uint32_t> &ends)
{
    return reader(fileNumber).readPlainItems(mostItems, mostCharacters, characters, ends);
}

std::ptrdiff_t NumberedTextFiles::readCharacterLines(int fileNumber, std::ptrdiff_t mostLines,
                                                     std::vector<char16_t> &characters,
                                                     std::vector<std::uint32_t> &ends)
{
    return reader(fileNumber).readCharacterLines(mostLines, characters, ends);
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
    if (file.replacement && file.held) {
        try {
            file.replacement->complete(file.inputAccess);
        } catch (const FileFailure &failure) {
            file.fail(failure);
        }
        m_held.push_back(std::move(m_files[fileNumber]));
        return;
    }
    if (file.replacement) {
        ReplacementFile::Leftover left;
        try {
            left = file.replacement->commit(file.inputAccess);
        } catch (const FileFailure &failure) {
            file.fail(failure);
        }
        file.replacement.reset();
        file.fd = -1;
        if (!left.name.empty()) {
            const RuntimeError failure
                = privateFolderLeft(file.path, file.shown, left.name, left.error);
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
    // A pipe's or a terminal's permissions say nothing of who may read what comes through. What
    // cannot be told fails the run: a guess could widen the result.
    int error = 0;
    std::optional<FileAccess> access = fileAccess(file.fd, error);
    if (error != 0)
        throw FileFailure(Step::Read, error).message("the access list of " + file.shown);
    // Only root hands results on, and root reaches everything.
    if (access && ::geteuid() == 0 && access->owner != 0 && !file.target.empty()) {
        // The owner's own group is the one the account names; none where it cannot be told.
        const passwd *account = ::getpwuid(access->owner);
        const gid_t group = account ? account->pw_gid : static_cast<gid_t>(-1);
        char *real = ::realpath(directoryOf(file.target).c_str(), nullptr);
        access->ownerReaches = real && reachableBy(access->owner, group, real);
        ::free(real);
    }
    return access;
}

void NumberedTextFiles::limitAccess(int fileNumber, const std::optional<FileAccess> &input)
{
    openFile(fileNumber).inputAccess = input;
}

FileIdentity NumberedTextFiles::identify(const std::string &first, const std::string &second)
{
    return identifyNames(resolved(first), resolved(second));
}

std::optional<std::string> NumberedTextFiles::folderIdentity(const std::string &path)
{
    struct stat status = {};
    if (::stat(resolved(path).c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    return std::to_string(status.st_dev) + ':' + std::to_string(status.st_ino);
}

bool NumberedTextFiles::descriptorIs(int fd, const std::string &path)
{
    return descriptorIsFile(fd, resolved(path));
}

void NumberedTextFiles::lockDirectory(const std::string &directory)
{
    // Held files keep their own folder locked; another folder waits until they are in place
    // (a folder put in the place of theirs too).
    if (m_lock && !m_held.empty() && m_group) {
        const std::string shown = "the folder " + quotedPath(absolutePath(resolved(directory)));
        const int check = checkFolder(m_group->parentFd(), resolved(directory));
        if (check == NameTaken) {
            throw RuntimeError("cannot lock " + shown,
                               "the outputs of another folder are not yet in place");
        }
        if (check != NameStands)
            throw FileFailure(Step::Lock, check).message(shown);
    }
    if (m_lock)
        return;
    try {
        m_lock.emplace(resolved(directory), m_signals, DirectoryLockWait, m_waiter);
    } catch (const FileFailure &failure) {
        // The folder by its absolute path: a user who picked a file may not know which folder
        // the current one is.
        throw failure.message("the folder " + quotedPath(absolutePath(resolved(directory))));
    }
}

void NumberedTextFiles::unlockDirectory() noexcept
{
    // Held files keep it until they are in place.
    if (!m_held.empty())
        return;
    releaseGroup();
}

void NumberedTextFiles::releaseGroup() noexcept
{
    m_group.reset();
    // A signal that came while the directory was held takes effect here.
    m_lock.reset();
}

void NumberedTextFiles::holdReplacements(bool hold)
{
    m_holding = hold;
    // Each held file keeps its descriptor; room is left for the run's own and the program's.
    rlimit limit = {};
    const rlim_t open = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 0;
    constexpr rlim_t Spare = 48;
    constexpr rlim_t Most = 1024;
    m_mostHeld = open <= Spare ? 0 : static_cast<size_t>(std::min((open - Spare) / 2, Most));
}

std::shared_ptr<PrivateFolder> NumberedTextFiles::groupFolderFor(const std::string &target)
{
    if (!m_holding || !m_lock || m_held.size() >= m_mostHeld)
        return nullptr;
    const std::string folder = directoryOf(target);
    if (m_group) {
        // One folder's files to a group.
        return checkFolder(m_group->parentFd(), folder) == NameStands ? m_group : nullptr;
    }
    // Under a lock that is held no other run in the folder is alive: one listing of it takes
    // what killed runs left for every output of the group.
    m_groupSwept = m_lock->held();
    ReplacementFile::sweep(target,
                           m_groupSwept ? ReplacementFile::Sweep::Folder
                                        : ReplacementFile::Sweep::TargetAndGroups);
    m_group = std::make_shared<PrivateFolder>(folder, privatePrefix({}));
    return m_group;
}

std::vector<std::optional<RuntimeError>> NumberedTextFiles::putHeldInPlace()
{
    std::vector<std::optional<RuntimeError>> results;
    results.reserve(m_held.size());
    std::vector<ReplacementFile *> replacements;
    for (const std::unique_ptr<OpenFile> &file : m_held)
        replacements.push_back(file->replacement.get());
    ReplacementFile::syncTogether(replacements.data(), replacements.size());
    // The last one put in place (as the user gave its path, and as messages show it), and why
    // an old version stayed in the group's folder.
    std::string lastPath;
    std::string lastShown;
    size_t lastIndex = 0;
    int keptError = 0;
    for (const std::unique_ptr<OpenFile> &file : m_held) {
        try {
            file->replacement->placeSynced();
            lastIndex = results.size();
            results.emplace_back();
            lastPath = file->path;
            lastShown = file->shown;
            keptError = keptError != 0 ? keptError : file->replacement->keptError();
        } catch (const FileFailure &failure) {
            results.emplace_back(failure.message(file->shown, file->target));
        }
    }
    const bool placed = !lastShown.empty();
    // The old versions that were exchanged out, and the new ones that were not put in place,
    // go with their files.
    m_held.clear();
    if (m_group && placed) {
        // Should the folder stay, the new versions are in place all the same; the last is
        // named with what is left, which the next run's sweep takes.
        if (const int error = m_group->remove(); error != 0) {
            results[lastIndex] = privateFolderLeft(lastPath, lastShown, m_group->name(),
                                                   keptError != 0 ? keptError : error);
        }
        m_group->syncParent();
    }
    releaseGroup();
    return results;
}

void NumberedTextFiles::removeLeftovers(const std::string &workFile,
                                        const std::string &resultFile) noexcept
{
    // Only under the lock: without it another run could be using the work file right now.
    if (!m_lock || !m_lock->held())
        return;
    try {
        const std::string work = resolved(workFile);
        if (isOwnRegularFile(AT_FDCWD, work.c_str()))
            ::unlink(work.c_str());
        ReplacementFile::sweep(resolved(resultFile));
    } catch (const std::bad_alloc &) {
        // Without memory for the names, nothing is removed this time.
    }
}

} // namespace varomel::runtime

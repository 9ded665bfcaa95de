#include "runtime/files/NumberedTextFiles.h"

#include "runtime/Paths.h"
#include "runtime/RuntimeError.h"
#include "runtime/files/FileChecks.h"
#include "runtime/files/FileFailure.h"
#include "runtime/files/ReplacementFile.h"
#include "runtime/text/TextReader.h"
#include "runtime/text/TextWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace varomel::runtime {

namespace {

[[noreturn]] void failOnShown(const char *action, const std::string &shown,
                              const std::string &reason, int systemError = 0)
{
    throw RuntimeError(std::string("cannot ") + action + ' ' + shown, reason, systemError);
}

[[noreturn]] void failOn(const char *action, const std::string &path, const std::string &reason)
{
    failOnShown(action, quotedPath(path), reason);
}

std::string typeReason(mode_t mode)
{
    return notRegularReason(mode);
}

// What stands under a name, through links; nothing when the name stands for nothing.
std::optional<struct stat> statOf(const std::string &path)
{
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return info;
}

// Refuses an existing path that is not a regular file, looking through links.
std::optional<struct stat> requireRegularOrAbsent(const char *action, const std::string &shown,
                                                  const std::string &path)
{
    const auto info = statOf(path);
    if (info && !S_ISREG(info->st_mode))
        failOn(action, shown, typeReason(info->st_mode));
    return info;
}

// The real path of the directory that holds a file, for a message that names the folder.
std::string realDirectoryOf(const std::string &path)
{
    char *real = ::realpath(directoryOf(path).c_str(), nullptr);
    if (!real)
        return directoryOf(path);
    std::string directory(real);
    std::free(real);
    return directory;
}

// A file that cannot be made in its folder: the message names the folder, which may not be
// the one the user thinks of (the window writes beside the chosen file).
[[noreturn]] void failCreating(const std::string &shown, const std::string &path, int error)
{
    if (error == EACCES || error == EPERM || error == EROFS) {
        throw RuntimeError("cannot create " + quotedPath(shown) + " in "
                               + quotedPath(realDirectoryOf(path)),
                           systemReason(error));
    }
    failOn("create", shown, systemReason(error));
}

std::string reasonOf(const FileFailure &failure)
{
    return failure.error() != 0 ? systemReason(failure.error()) : failure.reason();
}

// A failure of the replacement file, in the words of the file it replaces.
[[noreturn]] void failReplacing(const FileFailure &failure, const std::string &path,
                                const std::string &target)
{
    switch (failure.step()) {
    case FileFailure::Step::Create:
        if (failure.error() != 0)
            failCreating(path, target, failure.error());
        failOn("create", path, reasonOf(failure));
    case FileFailure::Step::Write:
        failOn("write", path, reasonOf(failure));
    case FileFailure::Step::Replace:
    case FileFailure::Step::Lock:
        break;
    }
    failOn("replace", path, reasonOf(failure));
}

// The descriptor, opened without blocking so that the opening could not hang, made to block
// again for the reads and writes; closed, and a failure, where that fails.
int blockingAgain(int fd, const char *action, const std::string &shown)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        failOn(action, shown, systemReason(error));
    }
    return fd;
}

// Opens a path without blocking (a FIFO with no other end must not hang the program) and
// makes sure that what was opened is a regular file.
int openRegular(const char *action, const std::string &shown, const std::string &path, int flags,
                mode_t permissions = 0666)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, permissions);
    if (fd < 0) {
        const int error = errno;
        // A socket or a device that cannot be opened is still not a file to convert.
        if (const auto info = statOf(path); info && !S_ISREG(info->st_mode))
            failOn(action, shown, typeReason(info->st_mode));
        if ((flags & O_CREAT) != 0)
            failCreating(shown, path, error);
        failOn(action, shown, systemReason(error));
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = errno;
        const std::string reason
            = S_ISREG(info.st_mode) ? systemReason(error) : typeReason(info.st_mode);
        ::close(fd);
        failOn(action, shown, reason);
    }
    return blockingAgain(fd, action, shown);
}

bool isOwnOrRoots(const struct stat &info)
{
    return info.st_uid == ::geteuid() || info.st_uid == 0;
}

bool isDeviceOrFifo(mode_t mode)
{
    return S_ISCHR(mode) || S_ISFIFO(mode);
}

// Opens for writing the character device or FIFO that the name stands for (/dev/null, a
// terminal, a named pipe), where it and every link on the way to it are the user's or root's:
// one that another user planted would be given the input's digits. -1 where the name stands
// for something else (a regular file, a directory, nothing).
int openDevice(const std::string &shown, const std::string &target)
{
    const auto info = statOf(target);
    if (!info || !isDeviceOrFifo(info->st_mode))
        return -1;
    const auto refuse = [&shown] {
        failOn("create", shown, "it is not a regular file, and it is another user's");
    };
    // The links are followed here, each looked at, and the last name is opened without
    // following one, so that a link put there meanwhile is not followed either.
    std::string at = target;
    for (int links = 0;; ++links) {
        struct stat named = {};
        if (::lstat(at.c_str(), &named) != 0)
            failOn("write", shown, systemReason(errno));
        if (!S_ISLNK(named.st_mode))
            break;
        if (!isOwnOrRoots(named))
            refuse();
        if (links == 40)
            failOn("write", shown, systemReason(ELOOP));
        std::string link(static_cast<size_t>(named.st_size > 0 ? named.st_size : 4096) + 1, '\0');
        const ssize_t length = ::readlink(at.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<size_t>(length) == link.size())
            failOn("write", shown, systemReason(length < 0 ? errno : ENAMETOOLONG));
        link.resize(static_cast<size_t>(length));
        if (!link.starts_with('/'))
            link.insert(0, directoryOf(at) + '/');
        at = std::move(link);
    }
    // Without blocking: a FIFO that nobody reads fails at once instead of waiting.
    const int fd = ::open(at.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENXIO)
            failOn("write", shown, "no program is reading it");
        failOn("write", shown, systemReason(errno));
    }
    // What was opened is looked at again: the name may have been given to another file since.
    struct stat opened = {};
    const bool looked = ::fstat(fd, &opened) == 0;
    const int lookError = errno;
    if (!looked || !isDeviceOrFifo(opened.st_mode) || !isOwnOrRoots(opened)) {
        ::close(fd);
        if (!looked)
            failOn("write", shown, systemReason(lookError));
        if (!isDeviceOrFifo(opened.st_mode))
            failOn("write", shown, "it was replaced while it was opened");
        refuse();
    }
    return blockingAgain(fd, "write", shown);
}

// Writes all the bytes; false with errno set when the system takes fewer.
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The name of a file as the directory that holds it knows it: the real path of the directory
// and the last part of the name.
std::string entryOf(const std::string &path)
{
    return realDirectoryOf(path) + '/' + std::string(nameOf(path));
}

// A duplicate of a descriptor, to be closed as a file is.
int duplicate(int fd)
{
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

} // namespace

struct NumberedTextFiles::OpenFile
{
    FileMode mode;
    std::string path; // as the caller gave it
    std::string shown; // the file as messages show it
    std::string target; // the resolved path
    int fd = -1;
    std::unique_ptr<DescriptorSource> input;
    std::unique_ptr<TextReader> reader;
    TextWriter writer;
    // The new version of a Replace file, until it takes the target's place or is cancelled,
    // and the access of the input that it is made from.
    std::unique_ptr<ReplacementFile> replacement;
    std::optional<FileAccess> inputAccess;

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
        const std::string left = replacement->cancel();
        replacement.reset();
        if (left.empty())
            return {};
        // Beside the target, as the user spelled the target's folder.
        const size_t slash = path.rfind('/');
        return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + left;
    }

    ~OpenFile() { cancel(); }
};

struct NumberedTextFiles::MadeFile
{
    std::string target;
    // Kept open until the file is removed, so that no other file can take its identity.
    int fd = -1;
};

NumberedTextFiles::NumberedTextFiles(std::string baseDirectory, std::ptrdiff_t pieceSize,
                                     EndingSignals ending)
    : m_baseDirectory(std::move(baseDirectory))
    , m_pieceSize(pieceSize)
    , m_signals(ending)
{
}

NumberedTextFiles::~NumberedTextFiles()
{
    for (int fileNumber = 1; fileNumber <= MaxFileNumber; ++fileNumber)
        cancel(fileNumber);
    for (const MadeFile &made : m_made)
        ::close(made.fd);
    unlockDirectory();
}

NumberedTextFiles::MadeFile *NumberedTextFiles::madeFile(const std::string &target)
{
    const auto found = std::find_if(m_made.begin(), m_made.end(),
                                    [&](const MadeFile &made) { return made.target == target; });
    return found == m_made.end() ? nullptr : &*found;
}

void NumberedTextFiles::forgetMadeFile(const std::string &target)
{
    if (MadeFile *made = madeFile(target)) {
        ::close(made->fd);
        m_made.erase(m_made.begin() + (made - m_made.data()));
    }
}

std::string NumberedTextFiles::resolved(const std::string &path) const
{
    if (m_baseDirectory.empty() || path.starts_with('/'))
        return path;
    return m_baseDirectory + '/' + path;
}

[[noreturn, gnu::noinline, gnu::cold]] static void failNotOpen(int fileNumber)
{
    throw RuntimeError("file number " + std::to_string(fileNumber),
                       "no file is open with that number");
}

inline NumberedTextFiles::OpenFile &NumberedTextFiles::openFile(int fileNumber)
{
    // Every read and write of a run comes through here.
    if (fileNumber >= 1 && fileNumber <= MaxFileNumber && m_files[fileNumber]) [[likely]]
        return *m_files[fileNumber];
    failNotOpen(fileNumber);
}

void NumberedTextFiles::openForReading(OpenFile &file)
{
    if (file.mode == FileMode::StandardInput) {
        file.fd = duplicate(STDIN_FILENO);
        if (file.fd < 0)
            failOnShown("read", file.shown, systemReason(errno));
    } else if (const MadeFile *made = madeFile(file.target)) {
        // A file of our own making is read back through the descriptor kept since it was made,
        // only while its name still stands for it: whoever may write the directory could have
        // put another file or a link there.
        if (!nameStandsFor(AT_FDCWD, file.target.c_str(), made->fd))
            failOn("read", file.path, "it was replaced during the conversion");
        file.fd = duplicate(made->fd);
        if (file.fd < 0 || ::lseek(file.fd, 0, SEEK_SET) != 0)
            failOn("open", file.path, systemReason(errno));
    } else {
        file.fd = openRegular("open", file.path, file.target, O_RDONLY);
    }
    file.input = std::make_unique<DescriptorSource>(file.fd);
    file.reader = std::make_unique<TextReader>(*file.input, file.shown, m_pieceSize);
}

void NumberedTextFiles::openMade(OpenFile &file)
{
    // The name gets a file of its own: an existing one, or a link, is removed first, and the
    // new file is made only where nothing stands, so a link planted in between is not followed
    // either.
    requireRegularOrAbsent("create", file.path, file.target);
    if (::unlink(file.target.c_str()) != 0 && errno != ENOENT)
        failCreating(file.path, file.target, errno);
    forgetMadeFile(file.target);
    // Kept open until the file is removed, to be read back as this very file: made before the
    // file, so that a lack of descriptors fails before anything is made.
    const int kept = ::open("/", O_PATH | O_CLOEXEC);
    if (kept < 0)
        failOn("create", file.path, systemReason(errno));
    try {
        file.fd = openRegular("create", file.path, file.target,
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    } catch (...) {
        ::close(kept);
        throw;
    }
    if (::dup3(file.fd, kept, O_CLOEXEC) < 0) {
        const int error = errno;
        ::close(kept);
        ::close(std::exchange(file.fd, -1));
        ::unlink(file.target.c_str());
        failOn("create", file.path, systemReason(error));
    }
    m_made.push_back({file.target, kept});
}

void NumberedTextFiles::open(int fileNumber, FileMode mode, const std::string &path)
{
    if (fileNumber < 1 || fileNumber > MaxFileNumber)
        throw RuntimeError("file number " + std::to_string(fileNumber),
                           "file numbers are 1 to " + std::to_string(MaxFileNumber));
    if (m_files[fileNumber])
        throw RuntimeError("file number " + std::to_string(fileNumber),
                           "a file is already open with that number");
    auto file = std::make_unique<OpenFile>();
    file->mode = mode;
    file->path = path;
    file->shown = mode == FileMode::StandardInput ? "standard input"
        : mode == FileMode::StandardOutput        ? "standard output"
                                                  : quotedPath(path);
    file->target = resolved(path);

    switch (mode) {
    case FileMode::Input:
    case FileMode::StandardInput:
        openForReading(*file);
        break;
    case FileMode::StandardOutput:
        file->fd = duplicate(STDOUT_FILENO);
        if (file->fd < 0)
            failOnShown("write", file->shown, systemReason(errno));
        break;
    case FileMode::Output:
        openMade(*file);
        break;
    case FileMode::ReplaceOrDevice:
    case FileMode::Replace: {
        // A name of an open descriptor is written as standard output is, wherever it leads: at
        // its offset, with nothing renamed and no permissions changed.
        const bool device = mode == FileMode::ReplaceOrDevice;
        if (const int named = device ? descriptorNamed(path) : -1; named >= 0) {
            file->fd = ::fcntl(named, F_DUPFD_CLOEXEC, 0);
            if (file->fd < 0)
                failOn("write", path, systemReason(errno));
            break;
        }
        // A device or a FIFO is written directly, as standard output is.
        if (const int fd = device ? openDevice(path, file->target) : -1; fd >= 0) {
            file->fd = fd;
            break;
        }
        // A link that stands under the name is replaced, not written through.
        if (requireRegularOrAbsent("create", path, file->target)
            && ::access(file->target.c_str(), W_OK) != 0)
            failOn("replace", path, systemReason(errno));
        try {
            file->replacement = std::make_unique<ReplacementFile>(file->target, m_signals);
        } catch (const FileFailure &failure) {
            failReplacing(failure, path, file->target);
        }
        file->fd = file->replacement->descriptor();
        break;
    }
    }
    m_files[fileNumber] = std::move(file);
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
    failOnShown(action, shown,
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

void NumberedTextFiles::writePending(OpenFile &file)
{
    const std::string_view pending = file.writer.pending();
    // Every write is checked: a short write is how a full disk shows.
    if (!pending.empty() && !writeAll(file.fd, pending.data(), pending.size())) {
        const int error = errno;
        failOnShown("write", file.shown, systemReason(error), error);
    }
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

void NumberedTextFiles::close(int fileNumber)
{
    OpenFile &file = openFile(fileNumber);
    const bool writing = !file.reader;
    if (writing)
        writePending(file);
    if (file.replacement) {
        ResultFacts facts = file.replacement->facts();
        facts.input = file.inputAccess;
        try {
            file.replacement->commit(resultAccess(facts));
        } catch (const FileFailure &failure) {
            failReplacing(failure, file.path, file.target);
        }
        file.replacement.reset();
        file.fd = -1;
    } else {
        const int fd = std::exchange(file.fd, -1);
        file.reader.reset();
        file.input.reset();
        // A file read has nothing pending that a failed close could lose.
        if (::close(fd) != 0 && writing && errno != EINTR)
            failOnShown("write", file.shown, systemReason(errno));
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
    const std::string target = resolved(path);
    if (const MadeFile *made = madeFile(target);
        made && !nameStandsFor(AT_FDCWD, target.c_str(), made->fd)) {
        // Another file has taken the name; ours is gone with it.
        forgetMadeFile(target);
        return;
    }
    if (::unlink(target.c_str()) != 0)
        failOn("delete", path, systemReason(errno));
    forgetMadeFile(target);
}

std::optional<FileAccess> NumberedTextFiles::access(int fileNumber)
{
    OpenFile &file = openFile(fileNumber);
    struct stat info = {};
    if (::fstat(file.fd, &info) != 0)
        failOnShown("read", file.shown, systemReason(errno));
    // A pipe's or a terminal's permissions say nothing of who may read what comes through.
    return fileAccess(file.fd);
}

void NumberedTextFiles::limitAccess(int fileNumber, const std::optional<FileAccess> &input)
{
    openFile(fileNumber).inputAccess = input;
}

FileIdentity NumberedTextFiles::identify(const std::string &first, const std::string &second)
{
    const std::string a = resolved(first);
    const std::string b = resolved(second);
    const auto fileA = statOf(a);
    const auto fileB = statOf(b);
    if (!fileA || !fileB || !sameFile(*fileA, *fileB))
        return FileIdentity::Different;
    struct stat nameA = {};
    struct stat nameB = {};
    if (::lstat(a.c_str(), &nameA) != 0 || ::lstat(b.c_str(), &nameB) != 0 || S_ISLNK(nameA.st_mode)
        || S_ISLNK(nameB.st_mode))
        return FileIdentity::OtherName;
    if (fileA->st_nlink == 1 || entryOf(a) == entryOf(b))
        return FileIdentity::SameName;
    return FileIdentity::OtherName;
}

void NumberedTextFiles::lockDirectory(const std::string &directory)
{
    if (m_lock)
        return;
    try {
        m_lock.emplace(resolved(directory), m_signals);
    } catch (const FileFailure &failure) {
        throw RuntimeError(directory == "." ? "cannot lock the current directory"
                                            : "cannot lock the directory " + quotedPath(directory),
                           reasonOf(failure));
    }
}

void NumberedTextFiles::unlockDirectory() noexcept
{
    // A signal that came while the directory was held takes effect here.
    m_lock.reset();
}

void NumberedTextFiles::removeLeftovers(const std::string &workFile,
                                        const std::string &resultFile) noexcept
{
    // Only under the lock: without it another run could be using the work file right now.
    if (!m_lock || !m_lock->held())
        return;
    const std::string work = resolved(workFile);
    if (isOwnRegularFile(AT_FDCWD, work.c_str()))
        ::unlink(work.c_str());
    ReplacementFile::sweep(resolved(resultFile));
}

} // namespace varomel::runtime

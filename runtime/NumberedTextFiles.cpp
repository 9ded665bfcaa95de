#include "runtime/NumberedTextFiles.h"

#include "runtime/ByteOrderMark.h"
#include "runtime/EndingSignals.h"
#include "runtime/Paths.h"
#include "runtime/RuntimeError.h"
#include "runtime/TextReader.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace varomel::runtime {

namespace {

// Output is collected and written in pieces of this size.
constexpr size_t WriteChunk = size_t {64} * 1024;

[[noreturn]] void failOnShown(const char *action, const QString &shown, const QString &reason)
{
    throw RuntimeError(QStringLiteral("cannot %1 %2").arg(QLatin1String(action), shown), reason);
}

[[noreturn]] void failOn(const char *action, const QByteArray &path, const QString &reason)
{
    failOnShown(action, quotedPath(path), reason);
}

QString typeReason(mode_t mode)
{
    return S_ISDIR(mode) ? QStringLiteral("it is a directory")
                         : QStringLiteral("it is not a regular file");
}

// What stands under a name, through links; nothing when the name stands for nothing.
std::optional<struct stat> statOf(const QByteArray &path)
{
    struct stat info = {};
    if (::stat(path.constData(), &info) != 0)
        return std::nullopt;
    return info;
}

// Refuses an existing path that is not a regular file, looking through links.
std::optional<struct stat> requireRegularOrAbsent(const char *action, const QByteArray &shown,
                                                  const QByteArray &path)
{
    const auto info = statOf(path);
    if (info && !S_ISREG(info->st_mode))
        failOn(action, shown, typeReason(info->st_mode));
    return info;
}

// The real path of the directory that holds a file, for a message that names the folder.
QByteArray realDirectoryOf(const QByteArray &path)
{
    char *real = ::realpath(directoryOf(path).constData(), nullptr);
    if (!real)
        return directoryOf(path);
    QByteArray directory(real);
    std::free(real);
    return directory;
}

// A file that cannot be made in its folder: the message names the folder, which may not be
// the one the user thinks of (the window writes beside the chosen file).
[[noreturn]] void failCreating(const QByteArray &shown, const QByteArray &path, int error)
{
    if (error == EACCES || error == EPERM || error == EROFS) {
        throw RuntimeError(QStringLiteral("cannot create %1 in %2")
                               .arg(quotedPath(shown), quotedPath(realDirectoryOf(path))),
                           systemReason(error));
    }
    failOn("create", shown, systemReason(error));
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True while the name stands for the file itself, not followed through a link.
bool nameStandsFor(const QByteArray &path, const struct stat &file)
{
    struct stat name = {};
    return ::lstat(path.constData(), &name) == 0 && sameFile(name, file);
}

bool nameStandsFor(const QByteArray &path, int fd)
{
    struct stat open = {};
    return ::fstat(fd, &open) == 0 && nameStandsFor(path, open);
}

// The process's umask, read without changing it (which would race with other threads).
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            bool ok = false;
            const uint mask = line.startsWith("Umask:") ? line.mid(6).trimmed().toUInt(&ok, 8) : 0;
            if (ok)
                return static_cast<mode_t>(mask);
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The temporaries of a Replace: ".NAME." and up to seven letters and digits.
constexpr qsizetype MaxTemporarySuffix = 7;

QByteArray temporaryPrefix(const QByteArray &target)
{
    return '.' + nameOf(target) + '.';
}

bool isTemporaryOf(const QByteArray &entry, const QByteArray &prefix)
{
    const qsizetype suffix = entry.size() - prefix.size();
    if (!entry.startsWith(prefix) || suffix < 1 || suffix > MaxTemporarySuffix)
        return false;
    return std::all_of(entry.begin() + prefix.size(), entry.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

// A regular file of this user's, not a link, in the directory dirFd.
bool isOwnRegularFile(int dirFd, const char *name)
{
    struct stat info = {};
    return ::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)
        && info.st_uid == ::geteuid();
}

// Opens a path without blocking (a FIFO with no other end must not hang the program) and
// makes sure that what was opened is a regular file.
int openRegular(const char *action, const QByteArray &shown, const QByteArray &path, int flags,
                mode_t permissions = 0666)
{
    const int fd = ::open(path.constData(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, permissions);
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
        const QString reason = typeReason(info.st_mode);
        ::close(fd);
        failOn(action, shown, reason);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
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
QByteArray entryOf(const QByteArray &path)
{
    return realDirectoryOf(path) + '/' + nameOf(path);
}

// Output waiting to be written: a fixed piece of memory, filled with no checks per byte.
class PendingOutput
{
public:
    bool empty() const { return m_used == 0; }
    const char *data() const { return m_bytes.data(); }
    size_t size() const { return m_used; }
    void clear() { m_used = 0; }
    bool full() const { return m_used >= WriteChunk; }

    // Appends the text in UTF-8 and a line end.
    void appendLine(QStringView text, bool firstLine)
    {
        const bool mark = firstLine && needsByteOrderMark(text);
        // A code unit takes at most three bytes of UTF-8.
        const size_t most = static_cast<size_t>(text.size()) * 3 + 1 + (mark ? 3 : 0);
        if (m_bytes.size() < m_used + most)
            m_bytes.resize(std::max(m_bytes.size() * 2, m_used + most));
        char *out = m_bytes.data() + m_used;
        if (mark)
            out = std::copy(Utf8ByteOrderMark, Utf8ByteOrderMark + 3, out);
        char *const start = out;
        for (const QChar c : text) {
            if (c.unicode() >= 0x80) {
                const QByteArray encoded = text.toUtf8();
                out = std::copy(encoded.begin(), encoded.end(), start);
                break;
            }
            *out++ = static_cast<char>(c.unicode());
        }
        *out++ = '\n';
        m_used = static_cast<size_t>(out - m_bytes.data());
    }

private:
    std::vector<char> m_bytes = std::vector<char>(WriteChunk + 64);
    size_t m_used = 0;
};

} // namespace

struct NumberedTextFiles::OpenFile
{
    FileMode mode;
    QByteArray path; // as the caller gave it
    QString shown; // the file as messages show it
    QByteArray target; // the resolved path
    QByteArray temporary; // the new version of a Replace file, until it takes the target's place
    mode_t permissions = 0; // what a Replace file gets when it takes the target's place
    bool holdsSignals = false; // a Replace file, until it is in place or gone
    int fd = -1;
    std::unique_ptr<QFile> input;
    std::unique_ptr<TextReader> reader;
    PendingOutput pending;
    bool written = false;

    // Closes the file; a temporary that cannot be removed is named, as the user gave the
    // path, in the result.
    QByteArray release() noexcept
    {
        reader.reset();
        input.reset();
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
        if (temporary.isEmpty() || ::unlink(temporary.constData()) == 0 || errno == ENOENT)
            return {};
        const qsizetype slash = path.lastIndexOf('/');
        return path.left(slash + 1) + nameOf(std::exchange(temporary, {}));
    }

    ~OpenFile() { release(); }
};

namespace {

// A duplicate of one of the standard streams, to be closed as a file is.
int openStream(int stream, const char *shown)
{
    const int fd = ::fcntl(stream, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        failOnShown(stream == STDIN_FILENO ? "read" : "write", QString::fromLatin1(shown),
                    systemReason(errno));
    }
    return fd;
}

} // namespace

struct NumberedTextFiles::MadeFile
{
    QByteArray target;
    // Kept open until the file is removed, so that no other file can take its identity.
    int fd = -1;
};

NumberedTextFiles::NumberedTextFiles(QByteArray baseDirectory, qsizetype pieceSize)
    : m_baseDirectory(std::move(baseDirectory))
    , m_pieceSize(pieceSize)
{
}

NumberedTextFiles::~NumberedTextFiles()
{
    for (int fileNumber = 1; fileNumber <= MaxFileNumber; ++fileNumber)
        discard(fileNumber);
    for (const MadeFile &made : m_made)
        ::close(made.fd);
    unlockDirectory();
}

NumberedTextFiles::MadeFile *NumberedTextFiles::madeFile(const QByteArray &target)
{
    const auto found = std::find_if(m_made.begin(), m_made.end(),
                                    [&](const MadeFile &made) { return made.target == target; });
    return found == m_made.end() ? nullptr : &*found;
}

void NumberedTextFiles::forgetMadeFile(const QByteArray &target)
{
    if (MadeFile *made = madeFile(target)) {
        ::close(made->fd);
        m_made.erase(m_made.begin() + (made - m_made.data()));
    }
}

QByteArray NumberedTextFiles::resolved(const QByteArray &path) const
{
    if (m_baseDirectory.isEmpty() || path.startsWith('/'))
        return path;
    return m_baseDirectory + '/' + path;
}

[[noreturn]] static void failNotOpen(int fileNumber)
{
    throw RuntimeError(QStringLiteral("file number %1").arg(fileNumber),
                       QStringLiteral("no file is open with that number"));
}

inline NumberedTextFiles::OpenFile &NumberedTextFiles::openFile(int fileNumber)
{
    // Every read and write of a run comes through here.
    if (fileNumber >= 1 && fileNumber <= MaxFileNumber && m_files[fileNumber]) [[likely]]
        return *m_files[fileNumber];
    failNotOpen(fileNumber);
}

void NumberedTextFiles::open(int fileNumber, FileMode mode, const QByteArray &path)
{
    if (fileNumber < 1 || fileNumber > MaxFileNumber)
        throw RuntimeError(QStringLiteral("file number %1").arg(fileNumber),
                           QStringLiteral("file numbers are 1 to %1").arg(MaxFileNumber));
    if (m_files[fileNumber])
        throw RuntimeError(QStringLiteral("file number %1").arg(fileNumber),
                           QStringLiteral("a file is already open with that number"));
    auto file = std::make_unique<OpenFile>();
    file->mode = mode;
    file->path = path;
    file->shown = mode == FileMode::StandardInput ? QStringLiteral("standard input")
        : mode == FileMode::StandardOutput        ? QStringLiteral("standard output")
                                                  : quotedPath(path);
    file->target = resolved(path);
    const QByteArray &target = file->target;

    switch (mode) {
    case FileMode::Input:
    case FileMode::StandardInput: {
        if (mode == FileMode::StandardInput) {
            file->fd = openStream(STDIN_FILENO, "standard input");
        } else if (const MadeFile *made = madeFile(target)) {
            // A file of our own making is read back only while its name still stands for it;
            // whoever may write the directory could have put another file or a link there.
            if (!nameStandsFor(target, made->fd))
                failOn("read", path, QStringLiteral("it was replaced during the conversion"));
            file->fd = ::fcntl(made->fd, F_DUPFD_CLOEXEC, 0);
            if (file->fd < 0 || ::lseek(file->fd, 0, SEEK_SET) != 0)
                failOn("open", path, systemReason(errno));
        } else {
            file->fd = openRegular("open", path, target, O_RDONLY);
        }
        file->input = std::make_unique<QFile>();
        if (!file->input->open(file->fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                               QFileDevice::DontCloseHandle))
            failOn("open", path, file->input->errorString());
        file->reader = std::make_unique<TextReader>(*file->input, file->shown, m_pieceSize);
        break;
    }
    case FileMode::StandardOutput:
        file->fd = openStream(STDOUT_FILENO, "standard output");
        break;
    case FileMode::Output: {
        // The name gets a file of its own: an existing one, or a link, is removed first, and the
        // new file is made only where nothing stands, so a link planted in between is not
        // followed either.
        requireRegularOrAbsent("create", path, target);
        if (::unlink(target.constData()) != 0 && errno != ENOENT)
            failCreating(path, target, errno);
        forgetMadeFile(target);
        file->fd
            = openRegular("create", path, target, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        // Kept open until the file is removed, to be read back as this very file.
        m_made.push_back({target, ::fcntl(file->fd, F_DUPFD_CLOEXEC, 0)});
        break;
    }
    case FileMode::Replace: {
        // The new version is written to a file of its own beside the old one, and renamed over
        // it when complete. A link that stood under the name is replaced, not written through.
        const auto old = requireRegularOrAbsent("create", path, target);
        if (old && ::access(target.constData(), W_OK) != 0)
            failOn("replace", path, systemReason(errno));
        // Nobody but the owner can open it before it is complete; it gets its permissions when
        // it takes the old one's place.
        const QByteArray stem = directoryOf(target) + '/' + temporaryPrefix(target);
        while (file->fd < 0) {
            file->temporary = stem + QByteArray::number(QRandomGenerator::global()->generate(), 36);
            file->fd = ::open(file->temporary.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (file->fd < 0 && errno != EEXIST) {
                const int error = errno;
                file->temporary.clear();
                failCreating(path, target, error);
            }
        }
        file->permissions = old ? old->st_mode & 0777 : 0666 & ~currentUmask();
        // The new version keeps, where it may, the owner of the old one: only root may give a
        // file away, and a user's own new file is the user's.
        if (old && ::fchown(file->fd, old->st_uid, old->st_gid) != 0) { }
        // Until it is in place or gone, a signal to end the program waits.
        holdSignals();
        file->holdsSignals = true;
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

TextReader &NumberedTextFiles::reader(int fileNumber)
{
    OpenFile &file = openFile(fileNumber);
    if (!file.reader)
        failOnShown("read", file.shown, QStringLiteral("it is open for writing"));
    return *file.reader;
}

QStringView NumberedTextFiles::readItem(int fileNumber, qsizetype maxLength)
{
    return reader(fileNumber).readItem(maxLength);
}

qsizetype NumberedTextFiles::itemLine(int fileNumber)
{
    return reader(fileNumber).itemLine();
}

QStringView NumberedTextFiles::readLine(int fileNumber, qsizetype maxLength)
{
    return reader(fileNumber).readLine(maxLength);
}

void NumberedTextFiles::writePending(OpenFile &file)
{
    if (file.pending.empty())
        return;
    // Every write is checked: a short write is how a full disk shows.
    if (!writeAll(file.fd, file.pending.data(), file.pending.size()))
        failOnShown("write", file.shown, systemReason(errno));
    file.pending.clear();
}

void NumberedTextFiles::writeLine(int fileNumber, QStringView text)
{
    OpenFile &file = openFile(fileNumber);
    if (file.reader)
        failOnShown("write", file.shown, QStringLiteral("it is open for reading"));
    file.pending.appendLine(text, !file.written);
    file.written = true;
    if (file.pending.full())
        writePending(file);
}

void NumberedTextFiles::close(int fileNumber)
{
    OpenFile &file = openFile(fileNumber);
    const bool writing = !file.reader;
    if (writing) {
        writePending(file);
        // The new version of a replaced file is on the disk before it takes the old one's
        // place, so that a crash leaves one or the other whole.
        if (file.mode == FileMode::Replace
            && (::fchmod(file.fd, file.permissions) != 0 || ::fdatasync(file.fd) != 0))
            failOnShown("write", file.shown, systemReason(errno));
    }
    struct stat written = {};
    if (file.mode == FileMode::Replace && ::fstat(file.fd, &written) != 0)
        failOnShown("write", file.shown, systemReason(errno));
    const int fd = std::exchange(file.fd, -1);
    file.reader.reset();
    file.input.reset();
    if (::close(fd) != 0 && writing && errno != EINTR)
        failOnShown("write", file.shown, systemReason(errno));
    if (file.mode == FileMode::Replace)
        replace(file, written);
    const bool heldSignals = file.holdsSignals;
    m_files[fileNumber].reset();
    if (heldSignals)
        releaseSignals();
}

// Puts the complete new version in the old one's place, unless a signal to end the program
// has come, and makes the rename itself last through a power loss.
void NumberedTextFiles::replace(OpenFile &file, const struct stat &written)
{
    if (endingSignalWaiting())
        failOnShown("replace", file.shown, QStringLiteral("the conversion was interrupted"));
    // Whoever may write the directory could have renamed another file over the temporary.
    if (!nameStandsFor(file.temporary, written))
        failOnShown("replace", file.shown, QStringLiteral("its new version was replaced"));
    if (::rename(file.temporary.constData(), file.target.constData()) != 0)
        failOnShown("replace", file.shown, systemReason(errno));
    file.temporary.clear();
    if (!nameStandsFor(file.target, written))
        failOnShown("replace", file.shown, QStringLiteral("it was replaced during the conversion"));
    const int directory
        = ::open(directoryOf(file.target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        // The new version is in place whatever the sync says; a folder that cannot be opened
        // for reading cannot be synced.
        ::fsync(directory);
        ::close(directory);
    }
}

QByteArray NumberedTextFiles::discard(int fileNumber) noexcept
{
    if (fileNumber < 1 || fileNumber > MaxFileNumber || !m_files[fileNumber])
        return {};
    QByteArray left = m_files[fileNumber]->release();
    const bool heldSignals = m_files[fileNumber]->holdsSignals;
    m_files[fileNumber].reset();
    // A signal that came in the meantime takes effect now, with the temporary gone.
    if (heldSignals)
        releaseSignals();
    return left;
}

void NumberedTextFiles::remove(const QByteArray &path)
{
    const QByteArray target = resolved(path);
    if (const MadeFile *made = madeFile(target); made && !nameStandsFor(target, made->fd)) {
        // Another file has taken the name; ours is gone with it.
        forgetMadeFile(target);
        return;
    }
    if (::unlink(target.constData()) != 0)
        failOn("delete", path, systemReason(errno));
    forgetMadeFile(target);
}

unsigned NumberedTextFiles::permissions(int fileNumber)
{
    OpenFile &file = openFile(fileNumber);
    struct stat info = {};
    if (::fstat(file.fd, &info) != 0)
        failOnShown("read", file.shown, systemReason(errno));
    // A pipe's or a terminal's permissions say nothing of who may read what comes through.
    return S_ISREG(info.st_mode) ? info.st_mode & 0777 : 0777;
}

void NumberedTextFiles::limitPermissions(int fileNumber, unsigned allowed)
{
    OpenFile &file = openFile(fileNumber);
    file.permissions &= ~(~allowed & 0077);
}

FileIdentity NumberedTextFiles::identify(const QByteArray &first, const QByteArray &second)
{
    const QByteArray a = resolved(first);
    const QByteArray b = resolved(second);
    const auto fileA = statOf(a);
    const auto fileB = statOf(b);
    if (!fileA || !fileB || fileA->st_dev != fileB->st_dev || fileA->st_ino != fileB->st_ino)
        return FileIdentity::Different;
    struct stat nameA = {};
    struct stat nameB = {};
    if (::lstat(a.constData(), &nameA) != 0 || ::lstat(b.constData(), &nameB) != 0
        || S_ISLNK(nameA.st_mode) || S_ISLNK(nameB.st_mode))
        return FileIdentity::OtherName;
    if (fileA->st_nlink == 1 || entryOf(a) == entryOf(b))
        return FileIdentity::SameName;
    return FileIdentity::OtherName;
}

void NumberedTextFiles::lockDirectory()
{
    if (m_lockCalled)
        return;
    m_lockCalled = true;
    holdSignals();
    const QByteArray directory
        = m_baseDirectory.isEmpty() ? QByteArrayLiteral(".") : m_baseDirectory;
    // A folder that may be written but not read (mode 0333) cannot be opened to be locked; the
    // run goes on unlocked there, as on a file system without locks.
    const int fd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    m_directory = fd;
    // Runs take milliseconds, so a short poll costs nothing and keeps the wait bounded.
    const auto deadline = std::chrono::steady_clock::now() + DirectoryLockWait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK) {
            // A file system without locks (some network ones): the run goes on unlocked, as a
            // run on such a file system always did.
            return;
        }
        // Any process that may read the directory can hold it; all that is known is how long.
        const bool interrupted = endingSignalWaiting();
        if (interrupted || std::chrono::steady_clock::now() >= deadline) {
            unlockDirectory();
            throw RuntimeError(QStringLiteral("cannot lock the current directory"),
                               interrupted
                                   ? QStringLiteral("interrupted while another process held it")
                                   : QStringLiteral("another process has held it for more than "
                                                    "%1 seconds")
                                         .arg(DirectoryLockWait.count()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_locked = true;
}

void NumberedTextFiles::unlockDirectory() noexcept
{
    // Closing the directory releases the lock.
    if (m_directory >= 0)
        ::close(std::exchange(m_directory, -1));
    m_locked = false;
    // A signal that came while the directory was held takes effect here.
    if (std::exchange(m_lockCalled, false))
        releaseSignals();
}

void NumberedTextFiles::holdSignals() noexcept
{
    if (m_signalHolds++ == 0)
        m_signalMask = holdEndingSignals();
}

void NumberedTextFiles::releaseSignals() noexcept
{
    if (--m_signalHolds == 0)
        restoreSignalMask(m_signalMask);
}

void NumberedTextFiles::removeLeftovers(const QByteArray &workFile,
                                        const QByteArray &resultFile) noexcept
{
    // Only under the lock: without it another run could be using these files right now.
    if (!m_locked)
        return;
    const QByteArray work = resolved(workFile);
    if (isOwnRegularFile(AT_FDCWD, work.constData()))
        ::unlink(work.constData());
    const QByteArray result = resolved(resultFile);
    const int dirFd = ::open(directoryOf(result).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *const directory = dirFd >= 0 ? ::fdopendir(dirFd) : nullptr;
    if (!directory) {
        if (dirFd >= 0)
            ::close(dirFd);
        return;
    }
    const QByteArray prefix = temporaryPrefix(result);
    while (const dirent *entry = ::readdir(directory)) {
        if (isTemporaryOf(QByteArray(entry->d_name), prefix)
            && isOwnRegularFile(dirFd, entry->d_name))
            ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(directory);
}

} // namespace varomel::runtime

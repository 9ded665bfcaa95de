#include "NumberedTextFiles.h"

#include "ByteOrderMark.h"
#include "RuntimeError.h"
#include "TextReader.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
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

[[noreturn]] void failOn(const char *action, const QByteArray &path, const QString &reason)
{
    throw RuntimeError(QStringLiteral("cannot %1 %2").arg(QLatin1String(action), quotedPath(path)),
                       reason);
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

// Opens a path without blocking (a FIFO with no other end must not hang the program) and
// makes sure that what was opened is a regular file.
int openRegular(const char *action, const QByteArray &shown, const QByteArray &path, int flags)
{
    const int fd = ::open(path.constData(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0)
        failOn(action, shown, systemReason(errno));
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

// The last part of a path, and the directory that holds it.
QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray directoryOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// The name of a file as the directory that holds it knows it: the real path of the directory
// and the last part of the name.
QByteArray entryOf(const QByteArray &path)
{
    char *real = ::realpath(directoryOf(path).constData(), nullptr);
    if (!real)
        return path;
    QByteArray entry(real);
    std::free(real);
    return entry + '/' + nameOf(path);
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
    QByteArray path; // as the caller gave it, for messages
    QByteArray target; // the resolved path
    QByteArray temporary; // the new version of a Replace file, until it takes the target's place
    int fd = -1;
    std::unique_ptr<QFile> input;
    std::unique_ptr<TextReader> reader;
    PendingOutput pending;
    bool written = false;

    ~OpenFile()
    {
        reader.reset();
        input.reset();
        if (fd >= 0)
            ::close(fd);
        if (!temporary.isEmpty())
            ::unlink(temporary.constData());
    }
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
    unlockDirectory();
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
    file->target = resolved(path);
    const QByteArray &target = file->target;

    switch (mode) {
    case FileMode::Input: {
        file->fd = openRegular("open", path, target, O_RDONLY);
        file->input = std::make_unique<QFile>();
        if (!file->input->open(file->fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                               QFileDevice::DontCloseHandle))
            failOn("open", path, file->input->errorString());
        file->reader = std::make_unique<TextReader>(*file->input, shownPath(path), m_pieceSize);
        break;
    }
    case FileMode::Output: {
        // The name gets a file of its own: an existing one, or a link, is removed first, and the
        // new file is made only where nothing stands, so a link planted in between is not
        // followed either.
        requireRegularOrAbsent("create", path, target);
        if (::unlink(target.constData()) != 0 && errno != ENOENT)
            failOn("create", path, systemReason(errno));
        file->fd = openRegular("create", path, target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
        break;
    }
    case FileMode::Replace: {
        // The new version is written to a file of its own beside the old one, and renamed over
        // it when complete. A link that stood under the name is replaced, not written through.
        const auto old = requireRegularOrAbsent("create", path, target);
        if (old && ::access(target.constData(), W_OK) != 0)
            failOn("replace", path, systemReason(errno));
        const QByteArray stem = directoryOf(target) + "/." + nameOf(target);
        while (file->fd < 0) {
            file->temporary
                = stem + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
            file->fd = ::open(file->temporary.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (file->fd < 0 && errno != EEXIST) {
                const int error = errno;
                file->temporary.clear();
                failOn("create", path, systemReason(error));
            }
        }
        if (old) {
            // The new version keeps the permissions, and where it may, the owner of the old one.
            if (::fchown(file->fd, old->st_uid, old->st_gid) != 0) {
                // Only root may give a file away; a user's own new file is the user's.
            }
            if (::fchmod(file->fd, old->st_mode & 0777) != 0)
                failOn("create", path, systemReason(errno));
        }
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
        failOn("read", file.path, QStringLiteral("it is open for writing"));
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
        failOn("write", file.path, systemReason(errno));
    file.pending.clear();
}

void NumberedTextFiles::writeLine(int fileNumber, QStringView text)
{
    OpenFile &file = openFile(fileNumber);
    if (file.reader)
        failOn("write", file.path, QStringLiteral("it is open for reading"));
    file.pending.appendLine(text, !file.written);
    file.written = true;
    if (file.pending.full())
        writePending(file);
}

void NumberedTextFiles::close(int fileNumber)
{
    OpenFile &file = openFile(fileNumber);
    const bool writing = !file.reader;
    try {
        if (writing) {
            writePending(file);
            // The new version of a replaced file is on the disk before it takes the old one's
            // place, so that a crash leaves one or the other whole.
            if (file.mode == FileMode::Replace && ::fdatasync(file.fd) != 0)
                failOn("write", file.path, systemReason(errno));
        }
        const int fd = std::exchange(file.fd, -1);
        file.reader.reset();
        file.input.reset();
        if (::close(fd) != 0 && writing && errno != EINTR)
            failOn("write", file.path, systemReason(errno));
        if (file.mode == FileMode::Replace) {
            if (::rename(file.temporary.constData(), file.target.constData()) != 0)
                failOn("replace", file.path, systemReason(errno));
            file.temporary.clear();
        }
    } catch (...) {
        discard(fileNumber);
        throw;
    }
    m_files[fileNumber].reset();
}

void NumberedTextFiles::discard(int fileNumber) noexcept
{
    if (fileNumber >= 1 && fileNumber <= MaxFileNumber)
        m_files[fileNumber].reset();
}

void NumberedTextFiles::remove(const QByteArray &path)
{
    if (::unlink(resolved(path).constData()) != 0)
        failOn("delete", path, systemReason(errno));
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
    if (m_lockedDirectory >= 0)
        return;
    const QByteArray directory
        = m_baseDirectory.isEmpty() ? QByteArrayLiteral(".") : m_baseDirectory;
    const int fd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw RuntimeError(QStringLiteral("cannot lock the current directory"),
                           systemReason(errno));
    }
    // Runs take milliseconds, so a short poll costs nothing and keeps the wait bounded.
    const auto deadline = std::chrono::steady_clock::now() + DirectoryLockWait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK) {
            // A file system without locks (some network ones): the run goes on unlocked, as a
            // run on such a file system always did.
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            throw RuntimeError(
                QStringLiteral("cannot lock the current directory"),
                QStringLiteral("another conversion there has not finished within %1 seconds")
                    .arg(DirectoryLockWait.count()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_lockedDirectory = fd;
}

void NumberedTextFiles::unlockDirectory() noexcept
{
    // Closing the directory releases the lock.
    if (m_lockedDirectory >= 0)
        ::close(std::exchange(m_lockedDirectory, -1));
}

} // namespace varomel::runtime

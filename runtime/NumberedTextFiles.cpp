#include "NumberedTextFiles.h"

#include "RuntimeError.h"
#include "TextReader.h"
#include "TextWriter.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace varomel::runtime {

namespace {

// Output is collected and written in pieces of this size.
constexpr size_t WriteChunk = 64 * 1024;

[[noreturn]] void failOn(const char *action, const QString &path, const QString &reason)
{
    throw RuntimeError(QStringLiteral("cannot %1 %2").arg(QLatin1String(action), quotedPath(path)),
                       reason);
}

QString typeReason(mode_t mode)
{
    return S_ISDIR(mode) ? QStringLiteral("it is a directory")
                         : QStringLiteral("it is not a regular file");
}

// Refuses an existing path that is not a regular file, looking through links.
void requireRegularOrAbsent(const char *action, const QString &shown, const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISREG(info.st_mode))
        failOn(action, shown, typeReason(info.st_mode));
}

// Opens a path without blocking (a FIFO with no other end must not hang the program) and
// makes sure that what was opened is a regular file.
int openRegular(const char *action, const QString &shown, const QString &path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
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

// Qt does not always keep the system's reason for a failed write; errno does.
QString deviceReason(const QFileDevice &device)
{
    return errno != 0 ? systemReason(errno) : device.errorString();
}

// Output waiting to be written: a fixed piece of memory, filled with no checks per byte.
class PendingOutput
{
public:
    bool empty() const { return m_used == 0; }
    const char *data() const { return m_bytes.data(); }
    qint64 size() const { return static_cast<qint64>(m_used); }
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
    QString shownName;
    std::unique_ptr<QFileDevice> device;
    std::unique_ptr<TextReader> reader;
    PendingOutput pending;
    bool written = false;
};

NumberedTextFiles::NumberedTextFiles(QString baseDirectory)
    : m_baseDirectory(std::move(baseDirectory))
{
}

NumberedTextFiles::~NumberedTextFiles()
{
    for (int fileNumber = 1; fileNumber <= MaxFileNumber; ++fileNumber)
        discard(fileNumber);
}

QString NumberedTextFiles::resolved(const QString &path) const
{
    if (m_baseDirectory.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    return QDir(m_baseDirectory).filePath(path);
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

void NumberedTextFiles::open(int fileNumber, FileMode mode, const QString &path)
{
    if (fileNumber < 1 || fileNumber > MaxFileNumber)
        throw RuntimeError(QStringLiteral("file number %1").arg(fileNumber),
                           QStringLiteral("file numbers are 1 to %1").arg(MaxFileNumber));
    if (m_files[fileNumber])
        throw RuntimeError(QStringLiteral("file number %1").arg(fileNumber),
                           QStringLiteral("a file is already open with that number"));
    const QString full = resolved(path);
    auto file = std::make_unique<OpenFile>();
    file->mode = mode;
    file->shownName = path;

    switch (mode) {
    case FileMode::Input: {
        const int fd = openRegular("open", path, full, O_RDONLY);
        auto device = std::make_unique<QFile>();
        if (!device->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            failOn("open", path, device->errorString());
        }
        file->reader = std::make_unique<TextReader>(*device, path);
        file->device = std::move(device);
        break;
    }
    case FileMode::Output: {
        requireRegularOrAbsent("create", path, full);
        const int fd = openRegular("create", path, full, O_WRONLY | O_CREAT | O_TRUNC);
        auto device = std::make_unique<QFile>();
        if (!device->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                          QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            failOn("create", path, device->errorString());
        }
        file->device = std::move(device);
        break;
    }
    case FileMode::Replace: {
        requireRegularOrAbsent("create", path, full);
        const QByteArray encoded = QFile::encodeName(full);
        if (::access(encoded.constData(), F_OK) == 0 && ::access(encoded.constData(), W_OK) != 0)
            failOn("replace", path, systemReason(errno));
        auto device = std::make_unique<QSaveFile>(full);
        if (!device->open(QIODevice::WriteOnly))
            failOn("create", path, device->errorString());
        file->device = std::move(device);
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
        failOn("read", file.shownName, QStringLiteral("it is open for writing"));
    return *file.reader;
}

QStringView NumberedTextFiles::readItem(int fileNumber, qsizetype maxLength)
{
    return reader(fileNumber).readItem(maxLength);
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
    errno = 0;
    if (file.device->write(file.pending.data(), file.pending.size()) != file.pending.size())
        failOn("write", file.shownName, deviceReason(*file.device));
    file.pending.clear();
}

void NumberedTextFiles::writeLine(int fileNumber, QStringView text)
{
    OpenFile &file = openFile(fileNumber);
    if (file.reader)
        failOn("write", file.shownName, QStringLiteral("it is open for reading"));
    file.pending.appendLine(text, !file.written);
    file.written = true;
    if (file.pending.full())
        writePending(file);
}

void NumberedTextFiles::close(int fileNumber)
{
    OpenFile &file = openFile(fileNumber);
    try {
        if (!file.reader) {
            writePending(file);
            // A write the device buffered can still fail here; QSaveFile::commit() alone has
            // been seen to report success after such a failure and put an empty file in place.
            errno = 0;
            if (!file.device->flush() || file.device->error() != QFileDevice::NoError)
                failOn("write", file.shownName, deviceReason(*file.device));
            if (file.mode == FileMode::Replace) {
                auto &saveFile = static_cast<QSaveFile &>(*file.device);
                if (!saveFile.commit())
                    failOn("write", file.shownName, saveFile.errorString());
            }
        }
    } catch (...) {
        discard(fileNumber);
        throw;
    }
    // A QSaveFile is closed by its commit; closing it otherwise is not allowed.
    if (file.mode != FileMode::Replace)
        file.device->close();
    m_files[fileNumber].reset();
}

void NumberedTextFiles::discard(int fileNumber) noexcept
{
    if (fileNumber < 1 || fileNumber > MaxFileNumber || !m_files[fileNumber])
        return;
    OpenFile &file = *m_files[fileNumber];
    if (file.mode == FileMode::Replace)
        static_cast<QSaveFile &>(*file.device).cancelWriting();
    file.reader.reset();
    if (file.mode == FileMode::Replace) {
        // commit() after cancelWriting() removes the new version and keeps the old file.
        static_cast<QSaveFile &>(*file.device).commit();
    } else {
        file.device->close();
    }
    m_files[fileNumber].reset();
}

void NumberedTextFiles::remove(const QString &path)
{
    if (::unlink(QFile::encodeName(resolved(path)).constData()) != 0)
        failOn("delete", path, systemReason(errno));
}

bool NumberedTextFiles::isSameFile(const QString &first, const QString &second)
{
    struct stat a = {};
    struct stat b = {};
    return ::stat(QFile::encodeName(resolved(first)).constData(), &a) == 0
        && ::stat(QFile::encodeName(resolved(second)).constData(), &b) == 0 && a.st_dev == b.st_dev
        && a.st_ino == b.st_ino;
}

} // namespace varomel::runtime

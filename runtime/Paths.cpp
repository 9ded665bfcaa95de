#include "runtime/Paths.h"

#include "runtime/PathParts.h"
#include "runtime/Utf8.h"

#include <QList>

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace varomel::runtime {

QString shownPath(const QByteArray &path)
{
    QString shown;
    const auto *bytes = reinterpret_cast<const unsigned char *>(path.constData());
    const auto *const end = bytes + path.size();
    const auto escape = [&shown](unsigned char byte) {
        shown
            += QStringLiteral("\\x") + QString::number(byte, 16).toUpper().rightJustified(2, u'0');
    };
    while (bytes < end) {
        if (*bytes < 0x80) {
            if (*bytes < 0x20 || *bytes == 0x7F)
                escape(*bytes);
            else
                shown += QLatin1Char(static_cast<char>(*bytes));
            ++bytes;
            continue;
        }
        const Utf8Scan scan = scanUtf8(bytes, end);
        if (scan.sequence != Utf8Sequence::Whole) {
            escape(*bytes++);
            continue;
        }
        if (scan.character >= 0x10000) {
            shown += QChar(QChar::highSurrogate(scan.character));
            shown += QChar(QChar::lowSurrogate(scan.character));
        } else {
            shown += QChar(static_cast<char16_t>(scan.character));
        }
        bytes += scan.length;
    }
    return shown;
}

QString quotedPath(const QByteArray &path)
{
    return QLatin1Char('"') + shownPath(path) + QLatin1Char('"');
}

QByteArray nameOf(const QByteArray &path)
{
    const std::string_view part = lastPartOf(std::string_view(path.constData(), path.size()));
    return QByteArray(part.data(), static_cast<qsizetype>(part.size()));
}

QByteArray directoryOf(const QByteArray &path)
{
    const std::string folder = folderOf(std::string_view(path.constData(), path.size()));
    return QByteArray(folder.data(), static_cast<qsizetype>(folder.size()));
}

QByteArray currentDirectory()
{
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return QByteArray(buffer.data());
}

QByteArray absolutePath(const QByteArray &path)
{
    const QByteArray full = path.startsWith('/') ? path : currentDirectory() + '/' + path;
    QByteArray clean;
    for (const QByteArray &part : full.split('/')) {
        if (!part.isEmpty() && part != ".")
            clean += '/' + part;
    }
    return clean.isEmpty() ? QByteArrayLiteral("/") : clean;
}

} // namespace varomel::runtime

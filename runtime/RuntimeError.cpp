#include "RuntimeError.h"

#include "Utf8.h"

#include <QStringList>

#include <cstring>

namespace varomel::runtime {

RuntimeError::RuntimeError(QString failed, QString reason)
    : m_failed(std::move(failed))
    , m_reason(std::move(reason))
    , m_utf8(message().toUtf8())
{
}

QString RuntimeError::message() const
{
    return m_reason.isEmpty() ? m_failed : m_failed + QStringLiteral(": ") + m_reason;
}

RuntimeError RuntimeError::leaving(const QList<QByteArray> &names) const
{
    QStringList shown;
    for (const QByteArray &name : names)
        shown.append(quotedPath(name));
    const QString files = shown.size() == 1
        ? shown.constFirst()
        : shown.mid(0, shown.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ")
            + shown.constLast();
    return {m_failed,
            QStringLiteral("%1; %2 %3 left behind")
                .arg(m_reason, files,
                     shown.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"))};
}

QString systemReason(int errorNumber)
{
    // strerror is not thread-safe; strerror_r (GNU form) is.
    char buffer[256];
    return QString::fromLocal8Bit(strerror_r(errorNumber, buffer, sizeof buffer));
}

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

} // namespace varomel::runtime

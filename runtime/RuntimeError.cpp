#include "runtime/RuntimeError.h"

#include "runtime/Paths.h"

#include <QStringList>

#include <cstring>

namespace varomel::runtime {

RuntimeError::RuntimeError(QString failed, QString reason, int systemError)
    : m_failed(std::move(failed))
    , m_reason(std::move(reason))
    , m_systemError(systemError)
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
    return {
        m_failed,
        QStringLiteral("%1; %2 %3 left behind")
            .arg(m_reason, files, shown.size() == 1 ? QStringLiteral("is") : QStringLiteral("are")),
        m_systemError};
}

QString systemReason(int errorNumber)
{
    // strerror is not thread-safe; strerror_r (GNU form) is.
    char buffer[256];
    return QString::fromLocal8Bit(strerror_r(errorNumber, buffer, sizeof buffer));
}

} // namespace varomel::runtime

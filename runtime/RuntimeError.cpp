#include "RuntimeError.h"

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

QString systemReason(int errorNumber)
{
    // strerror is not thread-safe; strerror_r (GNU form) is.
    char buffer[256];
    return QString::fromLocal8Bit(strerror_r(errorNumber, buffer, sizeof buffer));
}

QString quotedPath(const QString &path)
{
    return QLatin1Char('"') + path + QLatin1Char('"');
}

} // namespace varomel::runtime

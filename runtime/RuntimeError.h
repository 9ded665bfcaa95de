// The failure of a runtime operation, in words meant for the user: what failed
// ("cannot open "in.txt"") and the reason ("No such file or directory").
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <exception>

namespace varomel::runtime {

class RuntimeError : public std::exception
{
public:
    // systemError: the errno of the call that failed, where the system's refusal is the
    // reason; 0 otherwise.
    RuntimeError(QString failed, QString reason, int systemError = 0);

    const QString &failed() const noexcept { return m_failed; }
    int systemError() const noexcept { return m_systemError; }
    // "what failed: reason", the line a user is shown.
    QString message() const;
    const char *what() const noexcept override { return m_utf8.constData(); }

    // The same failure, saying that it left the files named behind.
    RuntimeError leaving(const QList<QByteArray> &names) const;

private:
    QString m_failed;
    QString m_reason;
    int m_systemError;
    QByteArray m_utf8;
};

// The reason for a failed system call, from errno.
QString systemReason(int errorNumber);

} // namespace varomel::runtime

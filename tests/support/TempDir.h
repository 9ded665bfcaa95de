// A temporary directory for tests that use real files, with helpers to put files in it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace varomel::testing {

class TempDir
{
public:
    TempDir();
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    void write(const QString &name, const QByteArray &content) const;
    QByteArray read(const QString &name) const;
    bool exists(const QString &name) const;
    // The names in the directory, sorted.
    QStringList entries() const;

private:
    QTemporaryDir m_dir;
};

} // namespace varomel::testing

// A temporary directory for tests that use real files, with helpers to put files in it.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <string>

namespace varomel::testing {

class TempDir
{
public:
    TempDir();
    QString path() const { return m_dir.path(); }
    // The path as the system's bytes, as the program takes paths.
    std::string bytes() const { return QFile::encodeName(m_dir.path()).toStdString(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    void write(const QString &name, const QByteArray &content) const;
    QByteArray read(const QString &name) const;
    bool exists(const QString &name) const;
    // The names in the directory, sorted.
    QStringList entries() const;

private:
    QTemporaryDir m_dir;
};

// A path as the system's bytes, as the program takes paths.
inline std::string pathBytes(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace varomel::testing

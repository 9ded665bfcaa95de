#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/mount.h>

namespace varomel::testing {

TempDir::TempDir()
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot make a temporary directory");
}

void TempDir::write(const QString &name, const QByteArray &content) const
{
    QFile file(filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        throw std::runtime_error("cannot write test file " + name.toStdString());
}

QByteArray TempDir::read(const QString &name) const
{
    QFile file(filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read test file " + name.toStdString());
    return file.readAll();
}

bool TempDir::exists(const QString &name) const
{
    return QFileInfo(filePath(name)).exists() || QFileInfo(filePath(name)).isSymLink();
}

QStringList TempDir::entries() const
{
    return QDir(path()).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden, QDir::Name);
}

SmallFileSystem::SmallFileSystem(const QString &mountPoint, int kibibytes)
    : m_mountPoint(mountPoint)
{
    const QByteArray options = "size=" + QByteArray::number(kibibytes) + "k,mode=0777";
    if (::mount("varomel-test", QFile::encodeName(mountPoint).constData(), "tmpfs", 0,
                options.constData())
        == 0) {
        m_mounted = true;
    } else {
        m_whyNot = QStringLiteral("cannot mount a small tmpfs to fill (%1); needs root")
                       .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
}

SmallFileSystem::~SmallFileSystem()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
}

} // namespace varomel::testing

#include "tests/support/SmallFileSystem.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace varomel::testing {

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

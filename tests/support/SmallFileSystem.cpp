/*
 * Mounts a size-limited tmpfs over a directory for as long as the object lives, keeps the reason
 * when the mount is refused, and on destruction lazily detaches only what it mounted itself.
 */
#include "tests/support/SmallFileSystem.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace varomel::testing {

SmallFileSystem::SmallFileSystem(const std::string &mountPoint, int kibibytes)
    : m_mountPoint(mountPoint)
{
    const std::string options = "size=" + std::to_string(kibibytes) + "k,mode=0777";
    if (::mount("varomel-test", mountPoint.c_str(), "tmpfs", 0, options.c_str()) == 0) {
        m_mounted = true;
    } else {
        m_whyNot = std::string("cannot mount a small tmpfs to fill (") + std::strerror(errno)
            + "); needs root";
    }
}

SmallFileSystem::~SmallFileSystem()
{
    if (m_mounted)
        ::umount2(m_mountPoint.c_str(), MNT_DETACH);
}

} // namespace varomel::testing

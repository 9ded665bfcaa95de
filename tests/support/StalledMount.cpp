#include "tests/support/StalledMount.h"

#include <csignal>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace varomel::testing {

namespace {

const char *const Bindfs = "/usr/bin/bindfs";
const char *const Unshare = "/usr/bin/unshare";
const char *const Mount = "/bin/mount";

// Why this machine cannot make the mount, or empty.
std::string whyNoMount()
{
    if (::geteuid() != 0)
        return "needs root, to mount a FUSE file system";
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        return "there is no /dev/fuse here";
    if (::access(Bindfs, X_OK) != 0)
        return "bindfs (Debian's bindfs) is not installed";
    if (::access(Unshare, X_OK) != 0 || ::access(Mount, X_OK) != 0)
        return "unshare and mount (util-linux, mount) are not installed";
    return {};
}

// The FUSE control file system names a connection by the kernel's number of its device.
std::string connectionName(dev_t device)
{
    return std::to_string((static_cast<unsigned long>(::major(device)) << 20U) | ::minor(device));
}

} // namespace

StalledMount::StalledMount(const std::string &source)
    : m_mountPoint(m_folder.filePath("mount"))
    , m_unavailable(whyNoMount())
{
    if (!m_unavailable.empty())
        return;
    const std::string connections = m_folder.filePath("connections");
    struct stat outside = {};
    if (::mkdir(m_mountPoint.c_str(), 0755) != 0 || ::mkdir(connections.c_str(), 0755) != 0
        || ::stat(m_mountPoint.c_str(), &outside) != 0) {
        m_unavailable = "cannot make the mount's folders in " + m_folder.path();
        return;
    }
    // The namespace's mounts are private before anything is mounted in it: none reaches the
    // machine's. The FUSE control file system, mounted there too, counts the waiting requests.
    // unshare, sh and bindfs are one process, a direct child, so that its stop can be seen.
    const std::string script
        = std::string(Mount) + " -t fusectl fusectl \"$1\" && exec " + Bindfs + " -f \"$2\" \"$3\"";
    m_server = std::make_unique<Child>(
        ChildOptions {.cwd = "/",
                      .command = {Unshare, "--mount", "--propagation", "private", "/bin/sh", "-c",
                                  script, "sh", connections, source, m_mountPoint},
                      .endsWithParent = true});
    const std::string root = "/proc/" + std::to_string(m_server->pid()) + "/root";
    // Mounted once the folder, seen from inside, is on another device and answers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    struct stat inside = {};
    bool mounted = false;
    while (!mounted && !m_server->ended() && std::chrono::steady_clock::now() < deadline) {
        mounted = ::stat((root + m_mountPoint).c_str(), &inside) == 0
            && inside.st_dev != outside.st_dev;
        if (!mounted)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!mounted) {
        m_server->signal(SIGTERM);
        const ChildOutcome outcome = m_server->wait(std::chrono::seconds(10));
        m_server.reset();
        std::string said = outcome.err;
        while (!said.empty() && (said.back() == '\n' || said.back() == ' '))
            said.pop_back();
        m_unavailable = "bindfs could not mount in a mount namespace of its own here"
            + (said.empty() ? std::string() : ": " + said);
        return;
    }
    m_path = root + m_mountPoint;
    m_waitingFile = root + connections + '/' + connectionName(inside.st_dev) + "/waiting";
}

StalledMount::~StalledMount()
{
    if (!m_server)
        return;
    // A stopped server takes its SIGTERM once continued, and unmounts as it ends; one that
    // does not end in time is killed, and the namespace with its mount goes with it.
    m_server->signal(SIGCONT);
    m_server->signal(SIGTERM);
    m_server->wait(std::chrono::seconds(10));
}

bool StalledMount::stall(std::chrono::milliseconds limit)
{
    if (!m_server)
        return false;
    m_server->signal(SIGSTOP);
    return m_server->stoppedWithin(limit);
}

bool StalledMount::requestWaits(std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (waitingRequests() > 0)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void StalledMount::resume()
{
    if (m_server)
        m_server->signal(SIGCONT);
}

long StalledMount::waitingRequests() const
{
    if (m_waitingFile.empty())
        return -1;
    try {
        return std::stol(readFile(m_waitingFile));
    } catch (const std::exception &) {
        return -1;
    }
}

} // namespace varomel::testing

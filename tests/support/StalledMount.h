// A file system whose server can be stopped, for tests of what a read that blocks does (a
// network or FUSE file system whose server has stopped): a bindfs mount of a folder, in a
// folder of its own and in a mount namespace of its own, so that no other program on the
// machine meets it (a file dialog that lists the mounted volumes would wait on the stopped
// server too). Processes reach it through the server's root in /proc, as path() gives it.
//
// The server is a child of the thread that makes the mount and is killed when that thread ends
// (a test killed at its timeout too); the namespace, and the mount with it, goes with the
// server. The destructor continues the server and unmounts, whatever the test did.
#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace varomel::testing {

class StalledMount
{
public:
    // Mounts source; unavailable() says why where it cannot.
    explicit StalledMount(const std::string &source);
    ~StalledMount();
    StalledMount(const StalledMount &) = delete;
    StalledMount &operator=(const StalledMount &) = delete;

    // Why there is no mount here (no root, no /dev/fuse, no bindfs, no mount namespace of its
    // own), for the test's skip; empty once mounted.
    const std::string &unavailable() const { return m_unavailable; }
    // The mount's folder as any process of this user reaches it, and where it is mounted in
    // its own namespace (nowhere in anyone else's).
    const std::string &path() const { return m_path; }
    const std::string &mountPoint() const { return m_mountPoint; }
    std::string filePath(std::string_view name) const { return m_path + '/' + std::string(name); }

    // Stops the server, and whether every thread of it is seen stopped within the limit: a
    // request made from then on waits, and none made before was taken and left half-answered.
    bool stall(std::chrono::milliseconds limit);
    // Whether a request is seen waiting on the stopped server within the limit. Only the
    // test's processes know the mount, so a request is one of theirs.
    bool requestWaits(std::chrono::milliseconds limit) const;
    // Continues the server: the requests waiting on it are answered.
    void resume();

private:
    // How many requests wait on the server, or -1 where the count cannot be read.
    long waitingRequests() const;

    TempDir m_folder;
    std::string m_mountPoint;
    std::string m_unavailable;
    std::string m_path;
    std::string m_waitingFile;
    std::unique_ptr<Child> m_server;
};

} // namespace varomel::testing

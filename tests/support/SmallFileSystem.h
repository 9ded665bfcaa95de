// A small tmpfs mounted over a directory, for tests of a full file system; where mounting is
// refused (not root), mounted() is false and whyNot() says why, for the test to skip.
#pragma once

#include <string>

namespace varomel::testing {

class SmallFileSystem
{
public:
    SmallFileSystem(const std::string &mountPoint, int kibibytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;
    bool mounted() const { return m_mounted; }
    const std::string &whyNot() const { return m_whyNot; }

private:
    std::string m_mountPoint;
    bool m_mounted = false;
    std::string m_whyNot;
};

} // namespace varomel::testing

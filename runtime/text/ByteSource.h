// Where a TextReader takes its bytes from: an open descriptor (a file, a pipe, a terminal), or
// bytes in memory. A read takes what is there, at most the size asked for, and gives 0 at the
// end: a terminal's Ctrl-D ends the input at once, as it does for cat.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

namespace varomel::runtime {

class ByteSource
{
public:
    virtual ~ByteSource() = default;
    // The count of bytes read into data, 0 at the end, or -1 with errno set.
    virtual ssize_t read(char *data, size_t size) = 0;
};

// The descriptor's bytes, one read of the system a call (a read that a signal interrupts is
// made again). The descriptor stays its owner's.
class DescriptorSource final : public ByteSource
{
public:
    explicit DescriptorSource(int fd)
        : m_fd(fd)
    {
    }
    ssize_t read(char *data, size_t size) override
    {
        ssize_t n = 0;
        do {
            n = ::read(m_fd, data, size);
        } while (n < 0 && errno == EINTR);
        return n;
    }

private:
    int m_fd;
};

// Bytes in memory, which must outlive the source.
class MemorySource final : public ByteSource
{
public:
    explicit MemorySource(std::string_view bytes)
        : m_bytes(bytes)
    {
    }
    ssize_t read(char *data, size_t size) override
    {
        const size_t n = std::min(size, m_bytes.size());
        std::memcpy(data, m_bytes.data(), n);
        m_bytes.remove_prefix(n);
        return static_cast<ssize_t>(n);
    }

private:
    std::string_view m_bytes;
};

} // namespace varomel::runtime

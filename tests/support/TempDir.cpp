/*
 * Makes a directory with a unique name for a test, removes it with the object, and reads, writes
 * and lists files through POSIX calls. TempDir's write, read and entries turn a name into a path
 * below m_path and leave the work to the free functions, which take whole paths. readFile and
 * writeFile throw when they fail, while entriesOf returns an empty list for a directory it cannot
 * open.
 */
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace varomel::testing {

TempDir::TempDir()
{
    const char *base = std::getenv("TMPDIR");
    // mkdtemp replaces the six X characters in place, so pattern holds the real path afterwards.
    // An empty TMPDIR counts as unset.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/varomel-test-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary directory");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // A test may have taken its own bits from a folder; they come back so that all goes.
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(
             m_path, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // The mode is restored before the iterator advances, because advancing is what opens the
        // folder. Links are left out since chmod follows them and would change a folder outside
        // this one.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            ::chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(m_path, ignored);
}

// No folders are created: for a name such as "a/b", the folder "a" must already exist.
void TempDir::write(std::string_view name, std::string_view content) const
{
    writeFile(filePath(name), content);
}

std::string TempDir::read(std::string_view name) const
{
    return readFile(filePath(name));
}

bool TempDir::exists(std::string_view name) const
{
    struct stat info = {};
    return ::lstat(filePath(name).c_str(), &info) == 0;
}

std::vector<std::string> TempDir::entries() const
{
    return entriesOf(m_path);
}

std::string readFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot read test file " + path);
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read is no failure, so the read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            throw std::runtime_error("cannot read test file " + path);
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return content;
}

void writeFile(const std::string &path, std::string_view content)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool written = fd >= 0;
    // A write may take only part: if 4 of 10 bytes go, the next call starts at byte 4 with 6 left.
    // Empty content skips the loop and leaves an empty file.
    for (size_t done = 0; written && done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        written = n > 0;
        done += written ? static_cast<size_t>(n) : 0;
    }
    // close can report a write error that came late, so its failure counts too.
    if (fd >= 0 && ::close(fd) != 0)
        written = false;
    if (!written)
        throw std::runtime_error("cannot write test file " + path);
}

std::string linkTarget(const std::string &path)
{
    std::string target(4096, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    // readlink adds no terminator, so its count sets the length; -1 gives an empty string.
    target.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return target;
}

std::vector<std::string> entriesOf(const std::string &directory)
{
    std::vector<std::string> names;
    DIR *folder = ::opendir(directory.c_str());
    if (!folder)
        return names;
    while (const dirent *entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(folder);
    // readdir promises no order; sorting makes listings comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, std::string> contentsOf(const TempDir &dir, const std::string &below)
{
    std::map<std::string, std::string> files;
    for (const std::string &name : entriesOf(dir.filePath(below))) {
        const std::string path = below.empty() ? name : below + "/" += name;
        struct stat status = {};
        struct stat target = {};
        // lstat does not follow links, so a link to a parent folder cannot make the recursion
        // endless.
        if (::lstat(dir.filePath(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            files[path + '/'] = {};
            // The recursive call returns paths that already begin with this folder's, so they
            // merge without a prefix.
            files.merge(contentsOf(dir, path));
        } else if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
            // A FIFO is not opened: nobody may be writing it.
            files[path] = "(mode " + std::to_string(status.st_mode) + ")";
        } else if (S_ISLNK(status.st_mode)
                   && (::stat(dir.filePath(path).c_str(), &target) != 0
                       || S_ISDIR(target.st_mode))) {
            files[path] = "-> " + linkTarget(dir.filePath(path));
        } else {
            files[path] = dir.read(path);
        }
    }
    return files;
}

} // namespace varomel::testing

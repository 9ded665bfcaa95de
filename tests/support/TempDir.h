// A temporary directory for tests that use real files, with helpers to put files in it; names
// and contents are the system's bytes.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace varomel::testing {

class TempDir
{
public:
    TempDir();
    // Removes the directory and all in it.
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return m_path; }
    std::string filePath(std::string_view name) const { return m_path + '/' + std::string(name); }
    void write(std::string_view name, std::string_view content) const;
    std::string read(std::string_view name) const;
    // Whether anything stands under the name, a link to nothing too.
    bool exists(std::string_view name) const;
    // The names in the directory, sorted.
    std::vector<std::string> entries() const;

private:
    std::string m_path;
};

// The whole content of a file, and a file made to hold content; both throw where they cannot.
std::string readFile(const std::string &path);
void writeFile(const std::string &path, std::string_view content);

// Where a symbolic link leads, as it was written; empty when path is no link.
std::string linkTarget(const std::string &path);

// The names in a directory, sorted, without "." and "..".
std::vector<std::string> entriesOf(const std::string &directory);

// The folder's files by path below it (below, a path in it), with their contents; folders as
// "NAME/", links as what a read through them gives ("-> TARGET" for one to a folder or to
// nothing), what is neither a file nor a folder nor a link by its mode.
std::map<std::string, std::string> contentsOf(const TempDir &dir, const std::string &below = {});

} // namespace varomel::testing

// How names relate to files: one file under two names, and a descriptor of the process that is
// the file a name stands for.
#pragma once

#include "runtime/files/FileNaming.h"
#include "runtime/files/RunFacts.h"

#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace varomel::runtime {

// How the paths are related (see FileIdentity).
FileIdentity identifyNames(const std::string &first, const std::string &second);

// Whether the open descriptor fd is the regular file that path stands for, through links; the
// second, where fstat gave what the descriptor is (nothing where it failed).
bool descriptorIsFile(int fd, const std::string &path) noexcept;
bool descriptorIsFile(const std::optional<struct stat> &open, const std::string &path) noexcept;

// A name without a directory resolved against baseDirectory, or as it stands when that is empty.
std::string resolvedPath(const std::string &baseDirectory, const std::string &path);

// What names stand for on the file system: a name without a directory resolves against the base
// directory, or against the current directory of the process at the time of each look.
// The current folder's path and the process's number come from the facts given.
class NamesOnDisk final : public FileNaming
{
public:
    NamesOnDisk(std::string baseDirectory, RunFacts &facts)
        : m_baseDirectory(std::move(baseDirectory))
        , m_facts(facts)
    {
    }

    OutputPlace resolveOutput(const std::string &path) override;
    FileIdentity identify(const std::string &first, const std::string &second) override;
    FolderLook folderLook(const std::string &path) override;
    bool descriptorIs(int fd, const std::string &path) override;
    std::pair<bool, bool> descriptorsAre(int first, int second, const std::string &path) override;
    void checkOutput(const OutputPlace &output) override;
    void checkWorkFile(const std::string &path) override;
    bool isUpToDate(const std::string &input, const OutputPlace &output) override;
    FoldersMade makeFolders(const std::string &base, const std::string &relativePath) override;
    FoldersMade lookAtFolders(const std::string &base, const std::string &relativePath) override;

private:
    FoldersMade walkFolders(const std::string &base, const std::string &relativePath, bool make);

    std::string m_baseDirectory;
    RunFacts &m_facts;
};

} // namespace varomel::runtime

// How names relate to files: one file under two names, and a descriptor of the process that is
// the file a name stands for.
#pragma once

#include "runtime/files/FileNaming.h"

#include <optional>
#include <string>
#include <utility>

namespace varomel::runtime {

// How the paths are related (see FileIdentity).
FileIdentity identifyNames(const std::string &first, const std::string &second);

// Whether the open descriptor fd is the regular file that path stands for, through links.
bool descriptorIsFile(int fd, const std::string &path) noexcept;

// A name without a directory resolved against baseDirectory, or as it stands when that is empty.
std::string resolvedPath(const std::string &baseDirectory, const std::string &path);

// What names stand for on the file system: a name without a directory resolves against the base
// directory, or against the current directory of the process at the time of each look.
class NamesOnDisk final : public FileNaming
{
public:
    explicit NamesOnDisk(std::string baseDirectory = {})
        : m_baseDirectory(std::move(baseDirectory))
    {
    }

    OutputPlace resolveOutput(const std::string &path) override;
    FileIdentity identify(const std::string &first, const std::string &second) override;
    FolderLook folderLook(const std::string &path) override;
    bool descriptorIs(int fd, const std::string &path) override;
    void checkOutput(const OutputPlace &output) override;
    bool isUpToDate(const std::string &input, const OutputPlace &output) override;
    FoldersMade makeFolders(const std::string &base, const std::string &relativePath) override;
    FoldersMade lookAtFolders(const std::string &base, const std::string &relativePath) override;

private:
    FoldersMade walkFolders(const std::string &base, const std::string &relativePath, bool make);

    std::string m_baseDirectory;
};

} // namespace varomel::runtime

// What the names of files stand for: an output named by the user, two names of one file, a
// folder under any of its names, a descriptor of the process. Abstract so that the run can be
// driven on fake files as on real ones.
#pragma once

#include "runtime/files/OutputDevice.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace varomel::runtime {

// A folder, as one value for all its names: its device and inode.
struct FolderIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FolderIdentity &, const FolderIdentity &) = default;
};

// An output that the user named, as it was found before anything was made: what it stands for
// (OutputDevice.h), the folder that holds it and the name as messages show it.
struct OutputPlace
{
    std::string path; // as the user gave it
    std::string folder; // a path; "." for the current one
    std::string shown;
    // What the name leads to (OutputDevice.h).
    OutputName name = {};
    // The folder that a file output must be made in, where the way to it was walked without
    // following a link: the new version is refused in any other that its name leads to by then.
    std::optional<FolderIdentity> folderIs = std::nullopt;

    static OutputPlace standardOutput()
    {
        return {{}, {}, "standard output", {OutputKind::StandardOutput, {}, 1, false}};
    }
    OutputKind kind() const { return name.kind; }
    // The descriptor written, for standard output (1) and a name of an open descriptor; else -1.
    int descriptor() const { return name.descriptor; }
    // Whether the program's words may follow the codes: not where they go to a descriptor.
    bool takesMessages() const
    {
        return kind() == OutputKind::Device || kind() == OutputKind::File;
    }
};

// How two paths are related.
enum class FileIdentity {
    // Two files, or a path that names nothing.
    Different,
    // One name of one file, however it is spelled ("a.txt", "./a.txt").
    SameName,
    // One file under two names: a symbolic link to the other, or a hard link.
    OtherName,
};

// What looking at a folder's name gave: the folder's identity; else the system's error of the
// look (ENOENT, EACCES, EIO, ...), or 0 where the name stands for what is not a folder.
struct FolderLook
{
    std::optional<FolderIdentity> identity;
    int error = 0;
};

// What making the folders of a path below a base folder came to: the last folder's identity;
// else where the walk stopped, as the path of the parts below the base up to the one that stopped
// it (empty for the base itself), and why: a part that is a symbolic link, the system's error
// (ENOENT, EACCES, ENOSPC, ...), or, where neither, a part that is not a folder.
struct FoldersMade
{
    std::optional<FolderIdentity> identity;
    std::string stoppedAt;
    bool link = false;
    int error = 0;
};

class FileNaming
{
public:
    virtual ~FileNaming() = default;

    // What the output named path stands for now.
    virtual OutputPlace resolveOutput(const std::string &path) = 0;
    virtual FileIdentity identify(const std::string &first, const std::string &second) = 0;
    // What the name path leads to, through links: a folder, what is not one, or a failed look,
    // with its reason (a look that a signal interrupts is made again).
    virtual FolderLook folderLook(const std::string &path) = 0;
    // The folder at path; nothing where path leads to no folder that can be reached.
    std::optional<FolderIdentity> folderIdentity(const std::string &path)
    {
        return folderLook(path).identity;
    }
    // Whether the process's open descriptor fd (0, standard input; 1, standard output) is the
    // regular file at path, however it was opened (<, >, >>, <>).
    virtual bool descriptorIs(int fd, const std::string &path) = 0;
    // descriptorIs for two descriptors, the path looked at once: {first's, second's}.
    virtual std::pair<bool, bool> descriptorsAre(int first, int second, const std::string &path)
    {
        return {descriptorIs(first, path), descriptorIs(second, path)};
    }
    // Refuses, as its opening would, an output that a conversion could not replace: a file
    // whose folder is a system file system's or cannot take a new version, what is not a
    // regular file. Looks only: nothing is made. Throws RuntimeError naming the output.
    virtual void checkOutput(const OutputPlace &output) = 0;
    // Refuses, as its making would, the run's own work file at path: what is not a regular file,
    // another user's file, a folder that cannot take it. Looks only. Throws RuntimeError.
    virtual void checkWorkFile(const std::string &path) = 0;
    // Whether the output is a regular file, not a link, whose modification time is not older
    // than the input's (a file; never standard input).
    virtual bool isUpToDate(const std::string &input, const OutputPlace &output) = 0;
    // Makes the folders of relativePath ("a/b": no empty, "." or ".." part) below the folder
    // base where they are not there, as mkdir -p does (with the umask's permissions), one part at
    // a time from base's open folder: a part that is there is walked into only where it is a
    // folder and no symbolic link. The folders made stay where a later part stops the walk.
    virtual FoldersMade makeFolders(const std::string &base, const std::string &relativePath) = 0;
    // The same walk, making nothing: a part that is not there stops it with ENOENT.
    virtual FoldersMade lookAtFolders(const std::string &base, const std::string &relativePath) = 0;
};

} // namespace varomel::runtime

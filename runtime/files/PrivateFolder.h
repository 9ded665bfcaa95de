// A folder of the run's own beside the files it replaces, where their new versions are made
// and named before they are renamed out of it into place: a co-user who may write the target's
// folder can neither open what is in it nor put another file there.
//
//   PrivateFolder folder(targetFolder, prefix);  made: mode 0700, named prefix and random
//                                                letters, and locked (flock) while it lives
//   ... new versions made in folder.fd(), renamed out of it into folder.parentFd()
//   folder.remove()                              gone; or its end, which removes it if it is
//                                                empty
//
// A kill leaves at most the folder, with new versions in it; its lock goes with the process,
// and a sweep of the next run there removes it (ReplacementFile::sweep).
#pragma once

#include "runtime/EndingSignals.h"

#include <string>
#include <string_view>
#include <sys/stat.h>

namespace varomel::runtime {

// What every private folder's name carries after its prefix, before its random part.
inline constexpr char TemporaryMarker[] = "varomel-part-";
// The random letters and digits after the marker.
inline constexpr size_t TemporaryRandomLength = 12;

// The name a new version has in its private folder, once it has one: NewVersionName for the
// only one, NewVersionName "." and a number for those of a group.
inline constexpr char NewVersionName[] = "new";

// The beginning of the name of a private folder for new versions of the file named name:
// ".NAME." and the marker; of one for the new versions of a group of files: "." and the marker.
std::string privatePrefix(std::string_view name);

class PrivateFolder
{
public:
    // Makes it in targetFolder (a path). Should the program end by an ending signal taken on a
    // thread of its own while it stands, that thread empties and removes it. Throws FileFailure
    // (Create).
    PrivateFolder(const std::string &targetFolder, const std::string &prefix,
                  const EndingSignals &ending = {});
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;

    // The folder it lies in (open with O_PATH: it may be one that can only be searched), and
    // its own.
    int parentFd() const noexcept { return m_parentFd; }
    int fd() const noexcept { return m_fd; }
    // Its name in the target's folder.
    const std::string &name() const noexcept { return m_name; }

    // A name in it for one more new version: NewVersionName for the first, then numbered.
    std::string newVersionName();

    // Removes it, empty; gives 0, or the error that kept it there.
    int remove() noexcept;

    // Syncs the folder it lies in, so that what was renamed into it lasts through a power loss.
    // A folder that can only be written and searched (0333) cannot be opened to be synced, and
    // a sync that fails cannot take back what stands there already: both are passed over.
    void syncParent() const noexcept;

private:
    void make(const std::string &prefix, unsigned umask);

    int m_parentFd = -1;
    int m_fd = -1;
    std::string m_name; // empty once removed
    int m_names = 0; // the new versions' names given
    EndingSignals m_signals;
    EndingSignals::Made m_remembered;
};

// Whether the folder open as fd, whose status is info, is one that a run left: the user's,
// mode 0700, holding nothing but new versions' names, each a regular file, or nothing at all.
// A folder of the user's own that a co-user renamed to a private folder's name holds something
// else, or has other bits, and is left alone.
bool isLeftPrivateFolder(int fd, const struct stat &info);

// Removes the new versions from a folder that isLeftPrivateFolder took for a run's.
void emptyLeftPrivateFolder(int fd) noexcept;

// Whether entry, a name in a folder, is a private folder's name that begins with prefix.
bool isPrivateFolderName(std::string_view entry, std::string_view prefix);

// Whether entry is the name of any private folder: a target's (".NAME." and the marker) or a
// group's ("." and the marker), then the random part.
bool isAnyPrivateFolderName(std::string_view entry);

// Whether the file system's flock failure says that it has no locks (NFS without a lock
// daemon): then the folder is the run's all the same, unlocked.
bool locksUnsupported(int error);

} // namespace varomel::runtime

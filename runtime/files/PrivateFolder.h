// A folder of the run's own beside the files it replaces, where their new versions are made
// and named before they are renamed out of it into place: a co-user who may write the target's
// folder can neither open what is in it nor put another file there.
//
//   PrivateFolder folder(targetFolder, prefix);  made: mode 0700, named prefix and random
//                                                letters, and locked (flock) while it lives
//   ... new versions made in folder.fd(), named newVersionName(), renamed out of it into
//   folder.parentFd()
//   folder.remove()                              gone, wherever a co-user moved it within its
//                                                folder; or its end, which removes it if it
//                                                is empty
//   folder.syncParent()                          the folder it lies in synced
//
// The new versions' names carry the folder's own random letters: the mark of a run's folder,
// which a co-user who renames a folder of the user's to a private folder's name cannot give
// it. A kill leaves at most the folder, with new versions in it; its lock goes with the
// process, and a sweep of the next run there removes it (ReplacementFile::sweep), only where
// every name in it carries the letters of the folder's name.
#pragma once

#include "runtime/EndingSignals.h"
#include "runtime/files/FileFailure.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace varomel::runtime {

// What every private folder's name carries after its prefix, before its random part.
inline constexpr char TemporaryMarker[] = "varomel-part-";
// The random letters and digits after the marker.
inline constexpr size_t TemporaryRandomLength = 12;

// The name a new version has in its private folder, once it has one: NewVersionName, "-" and
// the folder's random letters for the only one, and then "." and a number for those of a
// group.
inline constexpr char NewVersionName[] = "new";

// The name of a new version in a private folder whose random letters are given: the first
// (number 0), or a later one of a group's.
std::string newVersionName(std::string_view letters, int number);

// The random letters at the end of a private folder's name.
std::string_view randomLettersOf(std::string_view folderName) noexcept;

// What PrivateFolder::remove gives for a folder that was moved out of the folder it lay in,
// where it could not be found: it is left there, empty of new versions.
inline constexpr int MovedAway = -2;

// Random letters and digits, TemporaryRandomLength of them. Throws FileFailure (Create).
std::string randomLetters();

// What stood under a target's name, put there by another while the new version took its place,
// and given back beside it where the name was taken again: NAME (at most 200 bytes of it), "."
// and the marker, then random letters. Throws FileFailure (Create).
inline constexpr char PutBackMarker[] = "varomel-put-back-";
std::string putBackName(std::string_view name);

// The beginning of the name of a private folder for new versions of the file named name:
// ".NAME." and the marker; of one for the new versions of a group of files: "." and the marker.
std::string privatePrefix(std::string_view name);

class PrivateFolder
{
public:
    // Makes it in targetFolder (a path), under the process's umask, which is given where it is
    // known. Should the program end by an ending signal taken on a thread of its own while it
    // stands, that thread empties and removes it. Throws FileFailure (Create).
    PrivateFolder(const std::string &targetFolder, const std::string &prefix,
                  const EndingSignals &ending = {}, std::optional<unsigned> umask = {});
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;

    // The folder it lies in (open with O_PATH: it may be one that can only be searched), and
    // its own.
    int parentFd() const noexcept { return m_parentFd; }
    int fd() const noexcept { return m_fd; }
    // Its name in the target's folder.
    const std::string &name() const noexcept { return m_name; }

    // A name in it for one more new version: numbered from the second on.
    std::string newVersionName();

    // Whether a file made in it may get an access list of its own: where it has a default list
    // (inherited from the folder it lies in), or that cannot be told. Asked of the system once.
    bool passesAccessLists() noexcept;

    // Removes it, empty: under its name, or under the one a co-user who may write the folder
    // it lies in gave it there (name() then says that one). Gives 0, the error that kept it
    // there, or MovedAway, where it is found nowhere in that folder (presentPath() may say
    // where it is).
    int remove() noexcept;

    // Where it is now, as an absolute path, where the system can tell it; empty otherwise.
    std::string presentPath() const;

    // Syncs the folder it lies in, so that what was renamed into it lasts through a power loss;
    // gives 0, or the error of the opening or the sync that failed. A folder that can only be
    // written and searched (0333) cannot be opened to be synced: the whole file system it lies
    // on is synced instead.
    int syncParent() const noexcept;

    // Once what it held is in place: removes it and syncs the folder it lies in, and gives what
    // was left undone. keptError is why an old version could not be removed from it (0: none),
    // the reason given for the folder that stays.
    LeftUndone finish(int keptError);

private:
    void make(const std::string &prefix, unsigned umask);

    int m_parentFd = -1;
    int m_fd = -1; // open, and its lock held, until the end of the object
    std::string m_name; // empty once removed
    std::string m_letters;
    int m_names = 0; // the new versions' names given
    std::optional<bool> m_passesAccessLists;
    EndingSignals m_signals;
    EndingSignals::Made m_remembered;
};

// Whether the folder open as fd, whose status is info and whose name carries the random letters
// given, is one that a run left: the user's, mode 0700, holding nothing but names of new
// versions of those letters, each a regular file, or nothing at all. A folder of the user's own
// that a co-user renamed to a private folder's name holds something else, and is left alone.
bool isLeftPrivateFolder(int fd, const struct stat &info, std::string_view letters);

// Removes the new versions of the letters given from a folder of a run's.
void emptyLeftPrivateFolder(int fd, std::string_view letters) noexcept;

// Whether entry, a name in a folder, is a private folder's name that begins with prefix.
bool isPrivateFolderName(std::string_view entry, std::string_view prefix);

// Whether entry is the name of any private folder: a target's (".NAME." and the marker) or a
// group's ("." and the marker), then the random part.
bool isAnyPrivateFolderName(std::string_view entry);

// Whether the file system's flock failure says that it has no locks (NFS without a lock
// daemon): then the folder is the run's all the same, unlocked.
bool locksUnsupported(int error);

} // namespace varomel::runtime

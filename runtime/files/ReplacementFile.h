// A new version of a file that takes the old one's place only when it is complete and synced,
// as an editor's save does: until then, and after cancel, the old file stays exactly as it
// was, and nobody but the owner can open the new one.
//
//   ReplacementFile file(target, ending);   begun: the sweep, the private folder, the new file
//   write(file.descriptor(), ...);           written
//   file.commit(inputAccess, dates);         in place: the input's times where they are kept,
//                                            owner, group and bits, fdatasync (fsync with the
//                                            times), then renameat2(RENAME_EXCHANGE) and the
//                                            folder's fsync
//   or file.cancel(), or its end             gone: the old file as it was
//
// Files replaced together (a batch of outputs in one folder) share one private folder, and are
// put in place in three steps instead of commit's one, so that their syncs overlap:
//
//   ReplacementFile file(target, ending, group);  begun in the group's private folder
//   file.complete(inputAccess, dates);            the times, owner, group and bits
//   ReplacementFile::syncTogether(files);         every one synced at once
//   file.placeSynced();                           in place
//   group->syncParent();                          the folder synced once, after them all
//
// The new version is made in a private folder beside the target (PrivateFolder.h), and is
// renamed from that folder's descriptor into the target's folder. Where the file system
// allows, it is made with O_TMPFILE and has no name at all until the moment before the rename.
// What the exchange takes from under the target's name is the old version, which goes, or what
// a co-user put there at that moment (a directory, another's file), which is given back: under
// the target's name, or beside it (putBackName) where that is taken again; never kept in the
// private folder.
//
// Who cleans up: on success commit removes the private folder, and with it the old version;
// on a failure (a throw from the constructor or commit) and on cancel, the object removes the
// new version, and its folder if it is its own. The ending signals are blocked from the making
// to the end of the object, so a signal that comes meanwhile is pending: no new version is put
// in place once one is, and the signal takes effect at the end, with everything gone. A kill
// (SIGKILL, a crash) leaves at most the private folder, unnamed data in it where O_TMPFILE was
// used; its flock goes with the process, and the next ReplacementFile of a target there, or
// sweep, removes it.
#pragma once

#include "runtime/EndingSignals.h"
#include "runtime/files/FileDates.h"
#include "runtime/files/FileFailure.h"
#include "runtime/files/FileNaming.h"
#include "runtime/files/PrivateFolder.h"
#include "runtime/files/ResultAccess.h"
#include "runtime/files/RunFacts.h"
#include "runtime/files/SyncCrew.h"

#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace varomel::runtime {

class ReplacementFile
{
public:
    // Begins a new version of the file at target, in a private folder of its own, or in the
    // group's where one is given (which must lie in the target's folder). The ending signals
    // are blocked from now until the new version is in place or gone. Throws FileFailure
    // (Create).
    // folderSwept says that the group swept the whole folder when it began (Sweep::Folder),
    // which is then not swept again for the target. The umask, and whether the process's
    // descriptors can be named through /proc, come from the facts where they are given.
    ReplacementFile(const std::string &target, const EndingSignals &ending,
                    std::shared_ptr<PrivateFolder> group = nullptr, bool folderSwept = false,
                    RunFacts *facts = nullptr);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    // Where the new version is written.
    int descriptor() const noexcept { return m_fd; }
    // Whether the new version is being made in that folder.
    bool isIn(const FolderIdentity &folder) const noexcept
    {
        struct stat status = {};
        return ::fstat(m_folder->parentFd(), &status) == 0
            && FolderIdentity {status.st_dev, status.st_ino} == folder;
    }

    // Gives the new version the owner, group and bits that resultAccess gives for the input
    // whose access is given (nothing for a stream), the old version and the umask at the
    // beginning, after its last write, and the times given, where some are; syncs it (with its
    // times, which fdatasync may leave behind) and puts it in the old one's place, then syncs
    // the folder. Fails, leaving the old file as it was, when an ending signal is pending, the
    // times cannot be set or the new version was replaced. Throws FileFailure (Write, SetTimes
    // or Replace).
    // What is left undone once the new version is in place (the private folder that cannot be
    // removed, the folder's sync that failed) is given back.
    LeftUndone commit(const std::optional<FileAccess> &input,
                      const std::optional<FileDates> &dates = std::nullopt);

    // commit's steps, for files replaced together. complete gives the times, owner, group and
    // bits (FileFailure, SetTimes or Write); syncTogether syncs every file given at once, keeping
    // each one's failure for its placeSynced, which puts it in place as commit does but leaves the
    // private folder and the folder's sync to the group (FileFailure, Write or Replace).
    void complete(const std::optional<FileAccess> &input,
                  const std::optional<FileDates> &dates = std::nullopt);
    // The crew, where given, syncs them; else threads of this call's own.
    static void syncTogether(ReplacementFile *const *files, size_t count,
                             SyncCrew *crew = nullptr) noexcept;
    void placeSynced();
    // Why the old version, which was put in the private folder, could not be removed from it;
    // 0 where it was.
    int keptError() const noexcept { return m_keptError; }
    // Removes the new version; gives the name of what could not be removed (the private folder
    // or the file in it, as a name in the target's folder), or nothing.
    std::string cancel() noexcept;

    // Removes, in the folder of target, the private folders of this user's that killed runs
    // left: for that target (Sweep::Target), and those of groups of files too (the default), or
    // those for any file of the folder and of groups (Sweep::Folder: only under a lock that is
    // held, when no other run there is alive). A folder that cannot be listed is left alone.
    enum class Sweep { Target, TargetAndGroups, Folder };
    static void sweep(const std::string &target, Sweep what = Sweep::TargetAndGroups) noexcept;

private:
    void sync() noexcept;
    void putInPlace(const struct stat &written);
    bool isOldVersion(const struct stat &former) const noexcept;
    void giveBack(const struct stat &written, bool waiting) noexcept;

    // Declared first, so that it ends last: a signal takes effect with everything else gone.
    SignalHold m_hold;
    const EndingSignals &m_signals;
    std::string m_name; // the target's last part
    std::shared_ptr<PrivateFolder> m_folder; // the private folder, the group's or its own
    bool m_grouped = false;
    std::string m_newName; // its name in the private folder, once it has one
    int m_fd = -1;
    bool m_named = false; // the new version has the name m_newName in the private folder
    int m_syncError = -1; // the sync's error; -1 until it is synced
    bool m_dated = false; // it was given times of its own, which its sync must keep
    struct stat m_written = {}; // the new version, as it was made
    int m_keptError = 0; // why the old version could not be removed from the private folder
    std::optional<FileAccess> m_old;
    std::optional<struct stat> m_oldFile; // what stood under the name when it was begun
    std::string m_putBeside; // where what another put under the name was given back
    FileAccess m_created;
    unsigned m_umask = 022; // when the new version was begun
    RunFacts *m_facts; // the files', or nothing
};

} // namespace varomel::runtime

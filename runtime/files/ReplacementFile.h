// A new version of a file that takes the old one's place only when it is complete and synced,
// as a save of an editor's does: until commit, and after cancel, the old file stays exactly as
// it was, and nobody but the owner can open the new one.
//
// The new version is made in a private folder of its own beside the target (mode 0700, named
// ".NAME." TemporaryMarker and random letters), locked while the run lives, and is renamed from
// that folder's descriptor into the target's folder: a co-user who may write the target's
// folder can neither open it nor put another file in its place. Where the file system allows,
// it has no name at all until the moment before the rename, so that a killed run leaves no
// data behind. sweep removes the folders that killed runs left, and only those: a live run's
// folder is locked, and no name of a user's own has the marker.
#pragma once

#include "runtime/EndingSignals.h"
#include "runtime/files/ResultAccess.h"

#include <optional>
#include <string>
#include <sys/stat.h>

namespace varomel::runtime {

// What every private folder's name carries after ".NAME.", before its random part.
inline constexpr char TemporaryMarker[] = "varomel-part-";
// The random letters and digits after the marker.
inline constexpr size_t TemporaryRandomLength = 12;

class ReplacementFile
{
public:
    // Begins a new version of the file at target. The ending signals wait from now until the
    // new version is in place or gone. Throws FileFailure (Create).
    ReplacementFile(const std::string &target, const EndingSignals &ending);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    // Where the new version is written.
    int descriptor() const noexcept { return m_fd; }
    // The facts of the new version and of the old one (see ResultFacts); input and umask are
    // the caller's to fill in.
    ResultFacts facts() const;

    // Gives the new version its owner, group and bits (after its last write), syncs it and puts
    // it in the old one's place, then syncs the folder. Fails, leaving the old file as it was,
    // when an ending signal waits or the new version was replaced. Throws FileFailure (Write
    // or Replace).
    void commit(const ResultAccess &access);
    // Removes the new version; gives the name of what could not be removed (the private folder
    // or the file in it, as a name in the target's folder), or nothing.
    std::string cancel() noexcept;

    // Removes, in the folder of target, the private folders of this user's that killed runs
    // left for that target. A folder that cannot be listed is left alone.
    static void sweep(const std::string &target) noexcept;

private:
    void makePrivateFolder();
    void putInPlace(const struct stat &written);

    // Declared first, so that it ends last: a signal takes effect with everything else gone.
    SignalHold m_hold;
    const EndingSignals &m_signals;
    std::string m_name; // the target's last part
    std::string m_private; // the private folder's name in the target's folder
    int m_folderFd = -1; // the target's folder (may be one that can only be searched)
    int m_privateFd = -1;
    int m_fd = -1;
    bool m_named = false; // the new version has the name NewName in the private folder
    std::optional<FileAccess> m_old;
    FileAccess m_created;
    unsigned m_umask = 022; // when the new version was begun
};

} // namespace varomel::runtime

// A new version of a file that takes the old one's place only when it is complete and synced,
// as an editor's save does: until commit, and after cancel, the old file stays exactly as it
// was, and nobody but the owner can open the new one.
//
//   ReplacementFile file(target, ending);   begun: the sweep, the private folder, the new file
//   write(file.descriptor(), ...);           written
//   file.commit(inputAccess);                in place: owner, group and bits, fdatasync, then
//                                            renameat2(RENAME_EXCHANGE) and the folder's fsync
//   or file.cancel(), or its end             gone: the old file as it was
//
// The new version is made in a private folder of its own beside the target (mode 0700, named
// ".NAME." TemporaryMarker and random letters), locked with flock while the run lives, and is
// renamed from that folder's descriptor into the target's folder: a co-user who may write the
// target's folder can neither open it nor put another file in its place. Where the file system
// allows, it is made with O_TMPFILE and has no name at all until the moment before the rename.
//
// Who cleans up: on success commit removes the private folder, and with it the old version;
// on a failure (a throw from the constructor or commit) and on cancel, the object removes the
// new version and its folder itself. The ending signals are blocked from the making to the
// end of the object, so a signal that comes meanwhile is pending: commit refuses to put the
// new version in place once one is, and the signal takes effect at the end, with everything
// gone. A kill (SIGKILL, a crash) leaves at most the private folder, unnamed data in it where
// O_TMPFILE was used; its flock goes with the process, and the next ReplacementFile of the
// same target, or sweep, removes it.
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
    // Begins a new version of the file at target. The ending signals are blocked from now until
    // the new version is in place or gone. Throws FileFailure (Create).
    ReplacementFile(const std::string &target, const EndingSignals &ending);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    // Where the new version is written.
    int descriptor() const noexcept { return m_fd; }

    // Gives the new version the owner, group and bits that resultAccess gives for the input
    // whose access is given (nothing for a stream), the old version and the umask at the
    // beginning, after its last write; syncs it and puts it in the old one's place, then syncs
    // the folder. Fails, leaving the old file as it was, when an ending signal is pending or
    // the new version was replaced. Throws FileFailure (Write or Replace).
    // Should the private folder stay behind once the new version is in place (it cannot be
    // removed), its name and the reason are given back.
    struct Leftover
    {
        std::string name;
        int error = 0;
    };
    Leftover commit(const std::optional<FileAccess> &input);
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
    int m_keptError = 0; // why the old version could not be removed from the private folder
    std::optional<FileAccess> m_old;
    FileAccess m_created;
    unsigned m_umask = 022; // when the new version was begun
};

} // namespace varomel::runtime

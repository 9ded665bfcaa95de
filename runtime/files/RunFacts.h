// What a run learns of the process and its file systems once, and keeps for the life of the
// files that hold it (NumberedTextFiles): the umask, whether the process's descriptors can be
// named through /proc, the process's number and effective user (the programs neither fork nor
// change their user), the current folder's path where the program never
// changes it, the files of its standard streams, and, per device, whether a file system may be
// replaced on. Each is asked of the
// system the first time it is needed; what could not be told is asked again. Its calls may come
// from several threads at once.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace varomel::runtime {

// Whether the program may change its current folder while these facts live (the window does,
// when a file is picked): only where it never does is the folder's path kept.
enum class CurrentFolder { AskedEachTime, Kept };

class RunFacts
{
public:
    explicit RunFacts(CurrentFolder folder = CurrentFolder::AskedEachTime)
        : m_folder(folder)
    {
    }
    RunFacts(const RunFacts &) = delete;
    RunFacts &operator=(const RunFacts &) = delete;

    // The process's umask (currentUmask), read at the first ask.
    unsigned umask();
    // Whether /proc/self/fd can be searched, so that an unnamed file can be given a name.
    bool descriptorsNamed();
    // Whether an unnamed file can be given a name by its descriptor alone (AT_EMPTY_PATH, which
    // root may, and on newer systems the file's maker): so until a try fails (unlinked).
    bool linksByDescriptor();
    void unlinkedByDescriptor();
    pid_t processId();
    uid_t effectiveUser();
    // The current folder's path (currentDirectory), asked each time unless it is kept.
    std::string currentDirectory();
    // What fstat gives for the descriptor: for standard input, output and error, which the
    // program never opens anew, kept from the first look that succeeds.
    std::optional<struct stat> descriptorStatus(int fd);
    // requireReplaceableFileSystem, its answer kept for the folder's device: a folder on a
    // device already judged is only looked at for its device.
    void requireReplaceableFileSystem(const std::string &folder);

private:
    std::mutex m_mutex;
    const CurrentFolder m_folder;
    std::optional<unsigned> m_umask;
    std::optional<bool> m_descriptorsNamed;
    bool m_linksByDescriptor = true;
    pid_t m_processId = 0;
    std::optional<uid_t> m_effectiveUser;
    std::optional<std::string> m_currentDirectory;
    std::optional<struct stat> m_standardStreams[3];
    // Per device: whether it holds a file system of the system's own.
    std::map<dev_t, bool> m_systemDevices;
};

// The umask as the facts give it, or as the process tells it where there are none.
unsigned umaskOf(RunFacts *facts);

} // namespace varomel::runtime

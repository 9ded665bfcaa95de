// A folder's turn on the file system: the folder's DirectoryLock, and the sweep of what killed
// runs left there, made once when the turn is taken and only while the lock is held (without
// it another run could be using what looks left).
//
//   LockedFolderTurn turn(folder, leftovers, ending, waiter);  locked, then swept
//   turn.beginGroup(bounds)                                     a StagedReplacements there
//   end of the object                                           let go
#pragma once

#include "runtime/EndingSignals.h"
#include "runtime/files/DirectoryLock.h"
#include "runtime/files/FolderTurn.h"
#include "runtime/files/RunFacts.h"
#include "runtime/files/SyncCrew.h"

#include <string>

namespace varomel::runtime {

class LockedFolderTurn final : public FolderTurn
{
public:
    // folder is a path; the messages name it by its absolute path (a user who picked a file may
    // not know which folder the current one is). The facts, where given, are those of the files
    // whose turn it is, handed to their groups with the crew that syncs them. Throws RuntimeError.
    LockedFolderTurn(const std::string &folder, const Leftovers &leftovers,
                     const EndingSignals &ending, LockWaiter *waiter, RunFacts *facts = nullptr,
                     SyncCrew *syncs = nullptr);

    std::unique_ptr<ReplacementGroup> beginGroup(GroupBounds bounds) override;

    // Whether the lock is held, and whether the whole folder was swept when it was taken.
    bool held() const noexcept { return m_lock.held(); }

private:
    DirectoryLock m_lock;
    const EndingSignals &m_signals;
    std::string m_folder;
    RunFacts *m_facts;
    SyncCrew *m_syncs;
    bool m_sweptWholeFolder = false;
};

// How many files a group may hold open at once, each with its descriptor, under the process's
// limit of open files, less those open already (the parent's among them): room is left for the
// run's own and the program's.
std::size_t groupRoom() noexcept;

} // namespace varomel::runtime

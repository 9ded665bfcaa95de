// A group of replacements on the file system: the new versions of one folder's files, made in
// one private folder of the group's and put in place together (see FolderTurn.h).
//
//   StagedReplacements group(bounds, folder, ending, swept, room);   begun: nothing made yet
//   auto [ticket, file] = group.add(target, shown);    a ReplacementFile in the group's folder,
//                                                      the private folder made with the first
//   file.complete(inputAccess, dates); group.completed(ticket);  times, owner, group, bits
//   or group.cancel(ticket)                            gone: its old version stays
//   group.commit()                                     synced together (syncTogether), each put
//                                                      in place (placeSynced), the folder synced
//                                                      once, the private folder removed
//   end of the object                                  what was not put in place is removed
#pragma once

#include "runtime/EndingSignals.h"
#include "runtime/files/FolderTurn.h"
#include "runtime/files/PrivateFolder.h"
#include "runtime/files/ReplacementFile.h"

#include <memory>
#include <string>
#include <vector>

namespace varomel::runtime {

class StagedReplacements final : public ReplacementGroup
{
public:
    // folder is the path of the folder of every target; folderSwept says that the whole folder
    // was swept when its turn was taken; room is how many files may be held open at once; the
    // facts and the crew that syncs the versions, where given, are the files'.
    StagedReplacements(GroupBounds bounds, std::string folder, const EndingSignals &ending,
                       bool folderSwept, std::size_t room, RunFacts *facts = nullptr,
                       SyncCrew *syncs = nullptr);
    ~StagedReplacements() override;

    struct Added
    {
        Ticket ticket;
        ReplacementFile &file;
    };
    // Begins a new version of target (a path in the group's folder), whose name path is as the
    // user gave it and shown as messages show it. Throws FileFailure (Create).
    Added add(const std::string &target, std::string path, std::string shown);
    // The version is complete, to be put in place at the commit.
    void completed(Ticket ticket) noexcept;
    // Removes the version; gives the name of what could not be removed, or nothing.
    std::string cancel(Ticket ticket) noexcept;

    Results commit() override;

private:
    std::size_t room() const override { return m_room; }

    struct Version
    {
        std::unique_ptr<ReplacementFile> file;
        std::string target;
        std::string path;
        std::string shown;
        bool complete = false;
    };
    std::string m_folder;
    const EndingSignals &m_signals;
    bool m_folderSwept;
    std::size_t m_room;
    RunFacts *m_facts;
    SyncCrew *m_syncs;
    std::shared_ptr<PrivateFolder> m_private;
    std::vector<Version> m_versions;
};

} // namespace varomel::runtime

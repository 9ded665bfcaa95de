#include "runtime/files/StagedReplacements.h"

#include "runtime/Paths.h"
#include "runtime/files/FileFailure.h"

#include <utility>
#include <vector>

namespace varomel::runtime {

StagedReplacements::StagedReplacements(GroupBounds bounds, std::string folder,
                                       const EndingSignals &ending, bool folderSwept,
                                       std::size_t room, RunFacts *facts, SyncCrew *syncs)
    : ReplacementGroup(std::move(bounds))
    , m_folder(std::move(folder))
    , m_signals(ending)
    , m_folderSwept(folderSwept)
    , m_room(room)
    , m_facts(facts)
    , m_syncs(syncs)
{
}

StagedReplacements::~StagedReplacements()
{
    // The last made ends first: the holds of the ending signals end in the reverse order of
    // their making. The old versions stay.
    while (!m_versions.empty())
        m_versions.pop_back();
}

StagedReplacements::Added StagedReplacements::add(const std::string &target, std::string path,
                                                  std::string shown)
{
    // Made after the turn's sweep: a group's own folder may be taken for a killed one's where
    // the file system has no locks.
    if (!m_private)
        m_private = std::make_shared<PrivateFolder>(m_folder, privatePrefix({}), m_signals,
                                                    umaskOf(m_facts));
    auto file
        = std::make_unique<ReplacementFile>(target, m_signals, m_private, m_folderSwept, m_facts);
    m_versions.push_back({std::move(file), target, std::move(path), std::move(shown)});
    const Ticket ticket = nextTicket();
    return {ticket, *m_versions.back().file};
}

void StagedReplacements::completed(Ticket ticket) noexcept
{
    m_versions.at(ticket).complete = true;
}

std::string StagedReplacements::cancel(Ticket ticket) noexcept
{
    Version &version = m_versions[ticket];
    version.complete = false;
    if (!version.file)
        return {};
    std::string left = version.file->cancel();
    try {
        return left.empty() ? left : besideTarget(version.path, left);
    } catch (const std::bad_alloc &) {
        return left;
    }
}

ReplacementGroup::Results StagedReplacements::commit()
{
    Results results;
    results.reserve(m_versions.size());
    std::vector<ReplacementFile *> complete;
    for (const Version &version : m_versions) {
        if (version.complete)
            complete.push_back(version.file.get());
    }
    ReplacementFile::syncTogether(complete.data(), complete.size(), m_syncs);
    // The group's placement is one change of the folder: an ending signal that comes meanwhile
    // waits for its end, and no version is put in place once one has come.
    const FolderChange change(m_signals);
    // Those put in place, and why an old version stayed in the group's folder; their room taken
    // before the first is put in place, from which on nothing is asked of memory but where a
    // version fails, so that a commit that runs short of it leaves no output in place untold.
    std::vector<size_t> placed;
    placed.reserve(m_versions.size());
    int keptError = 0;
    for (const Version &version : m_versions) {
        if (!version.complete) {
            results.emplace_back(RuntimeError(version.shown, "it was not complete"));
            continue;
        }
        try {
            version.file->placeSynced();
            placed.push_back(results.size());
            results.emplace_back();
            keptError = keptError != 0 ? keptError : version.file->keptError();
        } catch (const FileFailure &failure) {
            results.emplace_back(failure.message(version.shown, version.target, version.path));
        }
    }
    // Should the private folder stay, or the folder's sync fail, the new versions are in place
    // all the same: each is told that its folder was not synced, and the last is named with
    // what is left, which the next run's sweep takes.
    if (m_private && !placed.empty()) {
        // The old versions that were exchanged out go with their files first, the last made
        // first; their names stay to be told.
        for (size_t k = m_versions.size(); k > 0; --k)
            m_versions[k - 1].file.reset();
        const LeftUndone left = m_private->finish(keptError);
        for (size_t k = 0; k < placed.size(); ++k) {
            LeftUndone own = left;
            // Only the last names the folder that is left.
            if (k + 1 < placed.size()) {
                own.folder.clear();
                own.folderError = 0;
            }
            const Version &version = m_versions[placed[k]];
            if (own.any())
                results[placed[k]]
                    = placedButUndone(version.path, version.target, version.shown, own);
        }
    }
    while (!m_versions.empty())
        m_versions.pop_back();
    m_private.reset();
    return results;
}

} // namespace varomel::runtime

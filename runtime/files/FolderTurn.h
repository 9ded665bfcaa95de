// A folder's turn: the folder given to one run at a time, among all who take it so (other
// processes and other users too), and what the run replaces in it. Abstract so that the run can
// be driven on fake files as on real ones.
//
//   auto turn = files.takeFolder(folder, leftovers, waiter);  waited for, locked, then swept
//                                                             once of what killed runs left
//   ... the run's files in the folder ...
//   turn.reset();                                             let go: a signal that came
//                                                             meanwhile takes effect now
//
// A batch's outputs of one folder are replaced together, in the manner of a transaction: each
// new version is added and gives a ticket; nothing is in place until the commit, which syncs
// them all at once, puts each in place in turn, syncs the folder once and gives one result per
// ticket.
//
//   auto group = turn->beginGroup(bounds);                    begun: nothing made yet
//   while (!group->full()) {
//       ticket = files.openStaged(3, output, *group);         a new version, the group's
//       ... written ...; files.close(3);                      complete, not yet in place
//       group->countCodes(codes);
//   }
//   results = group->commit();                                results[ticket]: in place, or
//                                                             why the old version stays
//   group.reset(); turn.reset();                              the group ends before its turn
//
// A group that ends without its commit cancels what it holds: every old version stays.
#pragma once

#include "runtime/RuntimeError.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varomel::runtime {

// What a turn sweeps from the folder when it is taken, where a killed run may have left it.
struct Leftovers
{
    // A work file of the run's, where it is a regular file of this user's.
    std::string workFile;
    // The private folders of the new versions of a file, and those of groups.
    std::string resultFile;
    // Every private folder of the folder's, for any file and any group.
    bool wholeFolder = false;
    // The whole folder was swept by an earlier turn of the same batch: it is not listed again.
    bool sweptBefore = false;
};

// When a group is full.
struct GroupBounds
{
    std::size_t mostFiles = 64;
    std::ptrdiff_t mostCodes = std::ptrdiff_t(1) << 20;
    std::chrono::milliseconds mostTime {250};
    // The time, counted from the group's beginning.
    std::function<std::chrono::steady_clock::time_point()> clock
        = [] { return std::chrono::steady_clock::now(); };
};

class ReplacementGroup
{
public:
    using Ticket = std::size_t;
    using Results = std::vector<std::optional<RuntimeError>>;

    explicit ReplacementGroup(GroupBounds bounds)
        : m_bounds(std::move(bounds))
        , m_start(m_bounds.clock())
        , m_deadline(std::chrono::steady_clock::now() + m_bounds.mostTime)
    {
    }
    virtual ~ReplacementGroup() = default;
    ReplacementGroup(const ReplacementGroup &) = delete;
    ReplacementGroup &operator=(const ReplacementGroup &) = delete;

    // Whether no more may be added: a bound is met, or the files may not hold more open.
    bool full() const
    {
        return m_added >= std::min(m_bounds.mostFiles, room()) || m_codes >= m_bounds.mostCodes
            || m_bounds.clock() - m_start >= m_bounds.mostTime;
    }
    // The codes of the version added last, which count against the bound.
    void countCodes(std::ptrdiff_t codes) { m_codes += codes; }
    // The tickets given.
    std::size_t size() const { return m_added; }
    // When its time is up on the steady clock, for a wait that outlasts it (a slow read).
    std::chrono::steady_clock::time_point deadline() const { return m_deadline; }

    // Puts every complete version in place, in the order of their tickets, each synced before
    // (the syncs at once), and the folder synced once after them all. Gives one result per
    // ticket: nothing where its new version is in place, else the failure, which left its old
    // version as it was (or, where the group's folder could not be removed, names what stays
    // beside the new version); the failure a version's writing had, for one that was
    // cancelled. The group is empty afterwards.
    virtual Results commit() = 0;

protected:
    // A ticket for one more version.
    Ticket nextTicket() { return m_added++; }
    // How many versions the files may hold open at once.
    virtual std::size_t room() const { return m_bounds.mostFiles; }

private:
    GroupBounds m_bounds;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_deadline;
    std::size_t m_added = 0;
    std::ptrdiff_t m_codes = 0;
};

class FolderTurn
{
public:
    virtual ~FolderTurn() = default;

    // A group of replacements in the folder, for as long as the turn lasts.
    virtual std::unique_ptr<ReplacementGroup> beginGroup(GroupBounds bounds) = 0;
};

} // namespace varomel::runtime

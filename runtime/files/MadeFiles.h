// The files that the program made for itself (the work file): each a new file of its own under
// its name, mode 600, never written through a link, and read back only as that very file. A
// descriptor of each is kept from its making until it is removed, so that no other file can
// take its identity meanwhile.
//
//   int fd = made.make(path)        a new file; whatever stood under the name is removed first
//   ... write, close fd ...
//   int again = made.reopen(path)   the same file from its start, while the name stands for it
//   made.remove(path)               deletes it, unless another file has taken the name
#pragma once

#include "runtime/EndingSignals.h"

#include <string>
#include <vector>

namespace varomel::runtime {

class MadeFiles
{
public:
    // A file made is removed by the thread that takes the ending signals, should the program
    // end by one before the file is removed.
    explicit MadeFiles(EndingSignals ending = {})
        : m_signals(std::move(ending))
    {
    }
    ~MadeFiles();
    MadeFiles(const MadeFiles &) = delete;
    MadeFiles &operator=(const MadeFiles &) = delete;

    // Makes the file, open for reading and writing; the caller closes what it is given.
    // Throws FileFailure (Create).
    int make(const std::string &path);
    // Whether the program made the file at path and has not removed it.
    bool contains(const std::string &path) const noexcept;
    // A new descriptor of the file made at path, at its start. Throws FileFailure (Read) when
    // another file has taken its name since, (Open) when no descriptor can be had.
    int reopen(const std::string &path) const;
    // Deletes the file. One whose name another file has taken is gone already: the name is
    // left to the file that took it. Throws FileFailure (Delete).
    void remove(const std::string &path);

private:
    struct Made
    {
        std::string path;
        int fd = -1;
        EndingSignals::Made remembered = {};
    };
    const Made *find(const std::string &path) const noexcept;
    void forget(const std::string &path) noexcept;

    EndingSignals m_signals;
    std::vector<Made> m_made;
};

} // namespace varomel::runtime

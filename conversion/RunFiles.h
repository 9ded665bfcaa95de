// The folder's turn and the files of one run, held so that whatever step fails, every file is
// closed, the work file the run made is removed, and the folder let go.
//
//   RunFiles run(files);
//   outcome = run.guard([&] {          a failure from here on is cleaned up after and passed on,
//       run.takeFolder(".", ...);      naming what could not be removed
//       run.openWorkFile(); ...
//       run.removeWorkFile();
//       run.succeeded();               nothing left to clean up
//   });                                the end of run lets the directory go
#pragma once

#include "conversion/ConversionRun.h"
#include "runtime/RuntimeError.h"
#include "runtime/files/TextFiles.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace varomel::conversion {

// The directory and the files a run holds, so that a failure closes every file, removes the
// work file that the run made, and lets the directory go, whatever step it happens in.
class RunFiles
{
public:
    explicit RunFiles(runtime::TextFiles &files)
        : m_files(files)
    {
    }
    RunFiles(const RunFiles &) = delete;
    RunFiles &operator=(const RunFiles &) = delete;

    // The files first, then the folder: a new version is gone before its folder is let go.
    ~RunFiles() { cancel(); }

    // Holds the folder until the run ends (see TextFiles::takeFolder).
    void takeFolder(const std::string &folder, const runtime::Leftovers &leftovers,
                    runtime::LockWaiter *waiter)
    {
        m_turn = m_files.takeFolder(folder, leftovers, waiter);
    }

    // Runs the steps; a failure closes and removes what they left, and names what it cannot.
    template<class Steps> RunOutcome guard(Steps steps)
    {
        try {
            return steps();
        } catch (const runtime::RuntimeError &error) {
            const std::vector<std::string> left = cancel();
            if (left.empty())
                throw;
            throw error.leaving(left);
        }
    }

    // After a failure: closes every file still open and removes the work file; gives the
    // names of the files that could not be removed and stay behind.
    std::vector<std::string> cancel() noexcept
    {
        std::vector<std::string> left;
        if (m_done)
            return left;
        m_done = true;
        // Without memory even to name what is left, the names are left out; the clean-up is not.
        const auto name = [&left](std::string file, bool first) {
            try {
                left.insert(first ? left.begin() : left.end(), std::move(file));
            } catch (const std::bad_alloc &) {
            }
        };
        for (const int fileNumber : m_open) {
            if (std::string file = m_files.cancel(fileNumber); !file.empty())
                name(std::move(file), false);
        }
        if (m_madeWorkFile) {
            try {
                m_files.remove(m_workFile);
            } catch (const std::exception &) {
                // The failure that got us here is the one to report; the file is named with it.
                name(m_workFile, true);
            }
        }
        return left;
    }

    void open(int fileNumber, runtime::FileMode mode, const std::string &path)
    {
        m_files.open(fileNumber, mode, path);
        m_open.push_back(fileNumber);
    }

    void openOutput(int fileNumber, const runtime::OutputPlace &output)
    {
        m_files.openOutput(fileNumber, output);
        m_open.push_back(fileNumber);
    }

    runtime::ReplacementGroup::Ticket openStaged(int fileNumber, const runtime::OutputPlace &output,
                                                 runtime::ReplacementGroup &group)
    {
        const runtime::ReplacementGroup::Ticket ticket
            = m_files.openStaged(fileNumber, output, group);
        m_open.push_back(fileNumber);
        return ticket;
    }

    // Makes the work file, which a failure from now on removes.
    void openWorkFile()
    {
        open(WorkFileNumber, runtime::FileMode::Output, m_workFile);
        m_madeWorkFile = true;
    }

    void close(int fileNumber)
    {
        m_files.close(fileNumber);
        std::erase(m_open, fileNumber);
    }

    // The deletion at the end of a run; when it fails the work file stays, and is not tried
    // again.
    void removeWorkFile()
    {
        m_madeWorkFile = false;
        m_files.remove(m_workFile);
    }

    // The run is done: nothing is left to clean up.
    void succeeded() { m_done = true; }

private:
    runtime::TextFiles &m_files;
    // Declared before the files, so that it ends after them.
    std::unique_ptr<runtime::FolderTurn> m_turn;
    const std::string m_workFile {WorkFileName};
    std::vector<int> m_open;
    bool m_madeWorkFile = false;
    // Succeeded, or cleaned up after a failure.
    bool m_done = false;
};

} // namespace varomel::conversion

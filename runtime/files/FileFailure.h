// The failure of one step of a file operation, as the file layer's pieces report it: which
// step, the system's error number where the system refused, and otherwise the reason in words.
// The numbered files turn it into the user's message in one place, message(), which names the
// file as the user gave it.
#pragma once

#include "runtime/RuntimeError.h"

#include <exception>
#include <string>

namespace varomel::runtime {

class FileFailure : public std::exception
{
public:
    // What was being done, as the message says it: "cannot open", "cannot read", ...,
    // "cannot set the times of".
    enum class Step { Open, Read, Create, Write, Replace, Delete, Lock, SetTimes };

    // left names what the failed step left beside the file, in its folder, where it left
    // something.
    FileFailure(Step step, int systemError, std::string reason = {}, std::string left = {})
        : m_step(step)
        , m_systemError(systemError)
        , m_reason(std::move(reason))
        , m_left(std::move(left))
    {
    }

    Step step() const noexcept { return m_step; }
    // errno of the call that failed; 0 where the reason says it.
    int systemError() const noexcept { return m_systemError; }
    // The reason as the user reads it: the words given, or the system's for its error.
    std::string reason() const;
    const char *what() const noexcept override { return m_reason.c_str(); }

    // The user's message: "cannot STEP SHOWN: reason". shown is the file as messages show it
    // (quoted, or "standard output"). A file that may not be made in its folder names the
    // folder too, by the real path of the folder that holds path, since it may not be the one
    // the user thinks of (the window writes beside the chosen file). What was left beside the
    // file is named as a name in the folder of given, the path as the user gave it.
    RuntimeError message(const std::string &shown, const std::string &path = {},
                         const std::string &given = {}) const;

private:
    Step m_step;
    int m_systemError;
    std::string m_reason;
    std::string m_left;
};

// A name in the target's folder, as the user spelled that folder in path.
std::string besideTarget(const std::string &path, const std::string &name);

// What a replacement whose new version is in place left undone: its private folder, named
// folder, left beside it (for folderError; movedTo is where it was moved, where known), and the
// sync of its folder (syncError); 0 where nothing of the kind.
struct LeftUndone
{
    std::string folder;
    int folderError = 0;
    std::string movedTo;
    int syncError = 0;
    bool any() const noexcept { return folderError != 0 || syncError != 0; }
};

// The failure of such a replacement of the file at path (as the user gave it; target as the
// program reaches it), shown as messages show it: said, and the run fails, with the new version
// in place.
RuntimeError placedButUndone(const std::string &path, const std::string &target,
                             const std::string &shown, const LeftUndone &left);

} // namespace varomel::runtime

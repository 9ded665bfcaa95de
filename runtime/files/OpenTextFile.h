// One open file of the numbered text files' table: its names, its descriptor, its reader or
// writer, and the new version it writes (its own, or a group's).
#pragma once

#include "runtime/files/FileFailure.h"
#include "runtime/files/ReplacementFile.h"
#include "runtime/files/StagedReplacements.h"
#include "runtime/text/ByteSource.h"
#include "runtime/text/TextReader.h"
#include "runtime/text/TextWriter.h"

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace varomel::runtime {

struct OpenTextFile
{
    std::string path; // as the caller gave it
    std::string shown; // the file as messages show it
    std::string target; // the resolved path
    int fd = -1;
    std::unique_ptr<DescriptorSource> input;
    std::unique_ptr<TextReader> reader;
    // An input file as it was opened: the look at it that its access is told by.
    std::optional<struct stat> opened;
    TextWriter writer;
    // The new version of a replaced file, until it takes the target's place or is cancelled,
    // and the access of the input that it is made from, and the input's times where it keeps
    // them.
    std::unique_ptr<ReplacementFile> replacement;
    std::optional<FileAccess> inputAccess;
    std::optional<FileDates> inputDates;
    // A new version of a group's instead, the group's own, and its ticket there.
    StagedReplacements *group = nullptr;
    ReplacementGroup::Ticket ticket = 0;
    ReplacementFile *staged = nullptr;

    // Every failure of a piece, in the user's words.
    [[noreturn]] void fail(const FileFailure &failure) const
    {
        throw failure.message(shown, target, path);
    }

    // Closes the file; a new version that cannot be removed is named, as the user gave the
    // path, in the result.
    std::string cancel() noexcept
    {
        reader.reset();
        input.reset();
        if (fd >= 0 && !replacement && !staged)
            ::close(fd);
        fd = -1;
        if (staged) {
            staged = nullptr;
            return group->cancel(ticket);
        }
        if (!replacement)
            return {};
        std::string left = replacement->cancel();
        replacement.reset();
        if (left.empty())
            return {};
        try {
            return besideTarget(path, left);
        } catch (const std::bad_alloc &) {
            return left;
        }
    }

    ~OpenTextFile() { cancel(); }
};

} // namespace varomel::runtime

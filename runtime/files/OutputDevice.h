// The outputs that are written directly, as standard output is, with nothing made and nothing
// renamed: a name of one of the process's open descriptors, and a character device or a FIFO
// (/dev/null, a terminal, a named pipe). Only the user's own, or root's, are written: a device
// or a FIFO that another user planted, or a link of theirs to one, would be given the digits.
//
//   OutputName name = resolveOutputName(path)   what the name leads to, decided once: every
//                                               link, "." and ".." on the whole path followed
//   Descriptor: openNamedDescriptor(name)
//   Device:     openOutputDevice(name), which looks again at what it opened
//   File:       requireReplaceableFileSystem(folder), then a new version replaces it
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace varomel::runtime {

class RunFacts;

// What an output that the user named stands for.
enum class OutputKind {
    // Standard output itself ("-"), not a name.
    StandardOutput,
    // A name of an open descriptor of the process (/dev/stdout): written at its offset, with
    // its permissions, and no message of the program's after the codes.
    Descriptor,
    // A character device or a FIFO, written directly.
    Device,
    // A regular file, or nothing: a new version replaces it whole.
    File,
};

// What an output's name leads to.
struct OutputName
{
    OutputKind kind = OutputKind::File;
    // Where the name leads: an absolute path without links, "." or "..", as far as it exists.
    std::string resolved;
    // The process's descriptor that the name leads to, through /proc/self/fd/N (or
    // /proc/thread-self/fd/N, or /proc/PID/fd/N of this very process); -1 for any other.
    int descriptor = -1;
    // Whether a link on the way is neither the user's nor root's.
    bool othersLink = false;
};

// Follows every link, "." and ".." in every part of path (against the current directory where
// it is relative, as the facts give it), and tells what the name leads to now.
OutputName resolveOutputName(const std::string &path, RunFacts &facts);

// The descriptor that a name stands for among the names the system gives every process for its
// own descriptors (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N), as spelled; -1 for any
// other spelling.
int descriptorNamed(std::string_view path) noexcept;

// A duplicate of the descriptor, which must be open for writing. Throws FileFailure (Write).
int openNamedDescriptor(const OutputName &name);

// Opens for writing the character device or FIFO, where it and every link on the way to it are
// the user's or root's; a FIFO that nobody reads fails at once. Throws FileFailure (Create where
// it is another user's, Write otherwise).
int openOutputDevice(const OutputName &name);

// Opens what the name was found to be for writing directly: standard output (a copy of its
// descriptor), a name of an open descriptor, or a device or FIFO. Throws FileFailure.
int openWrittenDirectly(const OutputName &name);

// Refuses, without opening it, what openWrittenDirectly would refuse that a look can tell: a
// name of a descriptor open only for reading, a device or FIFO that is another user's or lies
// behind another's link. Whether a FIFO has a reader is told only by opening it. Throws
// FileFailure (Create or Write).
void checkWrittenDirectly(const OutputName &name);

// Refuses a file in a folder on a file system of the system's own (devtmpfs, proc, sysfs and
// the like), where nothing is ever replaced. Throws FileFailure (Replace).
void requireReplaceableFileSystem(const std::string &folder);
// Its steps: whether the folder, on the device given, is on such a file system (the type that
// statfs gives, and the mount table where that cannot tell); nothing where it cannot be looked
// at. The refusal throws FileFailure (Replace).
std::optional<bool> onSystemFileSystem(const std::string &folder, dev_t device);
[[noreturn]] void refuseSystemFileSystem();

} // namespace varomel::runtime

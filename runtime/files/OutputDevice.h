// The outputs that are written directly, as standard output is, with nothing made and nothing
// renamed: a name of one of the process's open descriptors, and a character device or a FIFO
// (/dev/null, a terminal, a named pipe). Only the user's own, or root's, are written: a device
// or a FIFO that another user planted, or a link of theirs to one, would be given the digits.
//
//   switch (kindOfOutput(path))   what the name stands for, decided once
//   Descriptor: openNamedDescriptor(path)
//   Device:     openOutputDevice(path), which looks again at what it opened
#pragma once

#include <string>
#include <string_view>

namespace varomel::runtime {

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

// The descriptor that a name stands for which the system gives every process for its own open
// descriptors: /dev/stdout (1), /dev/stderr (2), /dev/fd/N and /proc/self/fd/N; -1 for any
// other name.
int descriptorNamed(std::string_view path) noexcept;

// What the name stands for now (path resolved against the current directory).
OutputKind kindOfOutput(const std::string &path) noexcept;

// A duplicate of the descriptor that the name stands for. Throws FileFailure (Write).
int openNamedDescriptor(const std::string &path);

// Opens for writing the character device or FIFO under the name, where it and every link on
// the way to it are the user's or root's; a FIFO that nobody reads fails at once. Throws
// FileFailure (Create where it is another user's, Write otherwise).
int openOutputDevice(const std::string &path);

} // namespace varomel::runtime

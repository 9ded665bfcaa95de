// Numbered sequential text files: the program's only way to files. A file number names one
// open file from its opening to its closing; the number may then be used again.
//
// Paths are the system's bytes, exactly as the user gave them: a name that is not valid UTF-8
// is opened as it stands, and messages show its invalid bytes escaped (see quotedPath). A name
// without a directory resolves against the current directory at the time of the operation.
// Every operation that fails throws RuntimeError and leaves the file as it was at that point.
#pragma once

#include "runtime/RuntimeError.h"
#include "runtime/files/FileDates.h"
#include "runtime/files/FileNaming.h"
#include "runtime/files/FolderTurn.h"
#include "runtime/files/LockWaiter.h"
#include "runtime/files/ResultAccess.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace varomel::runtime {

enum class FileMode {
    // Reads an existing regular file from its start.
    Input,
    // Writes a new file of its own under the name, readable and writable by its owner only. An
    // existing name is replaced, never written through: a link that stood there is removed,
    // and what it pointed to stays as it was. Opened again for input, it is read only while
    // the name still stands for that same file.
    Output,
    // Writes a new version of the file that takes the place of the old one only when the
    // file is closed; until then, and after a cancel, the old file stays exactly as it was.
    // Nobody can read it before it is complete; then it gets what resultAccess gives: the old
    // one's permission bits (a new file gets the umask's), no more than the input allows.
    // A name that stands for anything but a regular file or nothing is refused.
    Replace,
    // Reads standard input (the path is not used), as Input reads a file.
    StandardInput,
};

class TextFiles
{
public:
    virtual ~TextFiles() = default;

    virtual void open(int fileNumber, FileMode mode, const std::string &path) = 0;
    // Opens an output for writing as what it was found to be: standard output and a name of an
    // open descriptor are written at their offsets, with nothing renamed and no permissions
    // changed; a character device or a FIFO that is the user's or root's, as are the links on
    // the way to it, is written directly (one that nobody reads fails at once); a file is
    // replaced as Replace does. What no longer is what it was found to be is refused.
    virtual void openOutput(int fileNumber, const OutputPlace &output) = 0;
    // Opens a file output as openOutput does, its new version the group's (begun on a turn of
    // these files, which outlives the file's opening): closed, it is complete but not in place
    // until the group's commit, which tells what became of it under the ticket given.
    virtual ReplacementGroup::Ticket openStaged(int fileNumber, const OutputPlace &output,
                                                ReplacementGroup &group)
        = 0;
    // True when nothing more can be read from the file.
    virtual bool atEnd(int fileNumber) = 0;
    // Reads the next item (see TextReader for what makes an item). An item of more than
    // maxLength characters comes back as its first maxLength + 1; the rest of it is not read.
    // The text stays valid until the next operation on the file.
    virtual std::u16string_view readItem(int fileNumber, std::ptrdiff_t maxLength) = 0;
    // The line, counted from 1, on which the item last read began.
    virtual std::ptrdiff_t itemLine(int fileNumber) = 0;
    // Reads the next line as it stands, without its line end, like readItem. Fails at the end
    // of the file.
    virtual std::u16string_view readLine(int fileNumber, std::ptrdiff_t maxLength) = 0;
    // Many plain items, or lines of one ASCII character, at once, as TextReader's
    // readPlainItems and readCharacterLines take them: each one's characters appended to
    // characters and its end to ends; the count taken. What is not so plain is left to readItem
    // and readLine.
    virtual std::ptrdiff_t
    readPlainItems(int fileNumber, std::ptrdiff_t mostItems, std::ptrdiff_t mostCharacters,
                   std::vector<char16_t> &characters, std::vector<std::uint32_t> &ends)
        = 0;
    virtual std::ptrdiff_t readCharacterLines(int fileNumber, std::ptrdiff_t mostLines,
                                              std::vector<char16_t> &characters,
                                              std::vector<std::uint32_t> &ends)
        = 0;
    // Lines of one ASCII character, at most characters.size() of them, as TextReader's
    // readCharacterBytes takes them from the bytes the file holds: each one's character written
    // to characters, in order; the count taken.
    virtual std::ptrdiff_t readCharacterBytes(int fileNumber, std::span<char> characters) = 0;
    // Writes the text and a line end.
    virtual void writeLine(int fileNumber, std::u16string_view text) = 0;
    // Writes lines that are ASCII already, each with its line end, none of them the first of a
    // file that begins with U+FEFF: the bytes as writeLine would write those texts.
    virtual void writeAsciiLines(int fileNumber, std::string_view lines) = 0;
    // Writes out what is pending and frees the number. When that fails, the number stays
    // taken until the file is cancelled.
    virtual void close(int fileNumber) = 0;
    // Frees the number after a failure, keeping nothing pending: a file opened with Replace
    // is left as it was before the opening. Gives the name of a file that could not be
    // removed and stays behind, or nothing.
    virtual std::string cancel(int fileNumber) noexcept = 0;
    // Deletes the file. A file made with Output whose name has since been taken by another
    // file is gone already: the name is left to the file that took it.
    virtual void remove(const std::string &path) = 0;

    // Who may read an open file (see ResultAccess.h); nothing for a stream that is not a
    // file, which lends what is made from it no access of its own.
    virtual std::optional<FileAccess> access(int fileNumber) = 0;
    // A file being written with Replace is to be readable by nobody who cannot read the input
    // whose access is given.
    virtual void limitAccess(int fileNumber, const std::optional<FileAccess> &input) = 0;
    // The modification and access times of an open input; nothing for standard input, which
    // has no date to keep.
    virtual std::optional<FileDates> dates(int fileNumber) = 0;
    // A file being written with Replace, or staged, is to be given these times once its last
    // line is written, before it is synced and put in place, so that nobody sees what it holds
    // with another date; a failure to set them fails its close, leaving the old file as it was.
    // An output written directly keeps its own.
    virtual void keepDates(int fileNumber, const FileDates &dates) = 0;

    // Gives the caller the folder (a path; "." for the current one) to itself, among all who
    // take it so (other processes and users too), until the turn ends; then sweeps what killed
    // runs left there (see FolderTurn.h). Waits while another holder has it, at most
    // DirectoryLockWait, and gives up at once on a signal that asks the program to end, or when
    // the waiter (if any), called between the tries, says so. While it is held (flock), and while
    // a Replace file is open, those signals are blocked; a Replace file is not put in place once
    // one is pending, and the signal is delivered when the turn ends or the file is cancelled.
    virtual std::unique_ptr<FolderTurn> takeFolder(const std::string &folder,
                                                   const Leftovers &leftovers, LockWaiter *waiter)
        = 0;

    // What names stand for.
    virtual FileNaming &names() = 0;
};

} // namespace varomel::runtime

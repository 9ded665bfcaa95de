// The real numbered text files, on the file system: a table of open files by number that
// dispatches each mode to its piece (MadeFiles, ReplacementFile, OutputDevice, and
// LockedFolderTurn and StagedReplacements for a folder's turn and its groups),
// and turns every FileFailure of theirs into the user's message. Texts are written as UTF-8
// with LF line ends and read as TextReader says. Only regular files are read or written, but
// for the outputs that openOutput writes directly: a directory, a device, a FIFO or a link to
// one is refused before anything is opened, emptied or replaced, so a run can neither hang on
// a FIFO nor write through a device. No regular file is ever written through a link: a new
// file takes the place of the name.
#pragma once

#include "runtime/EndingSignals.h"
#include "runtime/files/FileNames.h"
#include "runtime/files/MadeFiles.h"
#include "runtime/files/RunFacts.h"
#include "runtime/files/SyncCrew.h"
#include "runtime/files/TextFiles.h"
#include "runtime/text/TextReader.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace varomel::runtime {

struct OpenTextFile;

class NumberedTextFiles final : public TextFiles
{
public:
    // A name without a directory resolves against baseDirectory, or against the current
    // directory of the process at the time of each operation when baseDirectory is empty.
    // pieceSize is the most bytes that a read takes from a file at once. The signals are those
    // that end the program, which are blocked while the run holds its files. What the files
    // learn once of the process and its file systems they keep for their life (RunFacts): the
    // current folder's path too where it is Kept, as it may be only in a program that never
    // changes its current folder.
    explicit NumberedTextFiles(std::string baseDirectory = {},
                               std::ptrdiff_t pieceSize = ReadPieceSize,
                               EndingSignals ending = EndingSignals::atStartup(),
                               CurrentFolder folder = CurrentFolder::AskedEachTime);
    ~NumberedTextFiles() override;
    NumberedTextFiles(const NumberedTextFiles &) = delete;
    NumberedTextFiles &operator=(const NumberedTextFiles &) = delete;

    void open(int fileNumber, FileMode mode, const std::string &path) override;
    void openOutput(int fileNumber, const OutputPlace &output) override;
    ReplacementGroup::Ticket openStaged(int fileNumber, const OutputPlace &output,
                                        ReplacementGroup &group) override;
    bool atEnd(int fileNumber) override;
    std::u16string_view readItem(int fileNumber, std::ptrdiff_t maxLength) override;
    std::ptrdiff_t itemLine(int fileNumber) override;
    std::u16string_view readLine(int fileNumber, std::ptrdiff_t maxLength) override;
    std::ptrdiff_t readPlainItems(int fileNumber, std::ptrdiff_t mostItems,
                                  std::ptrdiff_t mostCharacters, std::vector<char16_t> &characters,
                                  std::vector<std::uint32_t> &ends) override;
    std::ptrdiff_t readCharacterLines(int fileNumber, std::ptrdiff_t mostLines,
                                      std::vector<char16_t> &characters,
                                      std::vector<std::uint32_t> &ends) override;
    std::ptrdiff_t readCharacterBytes(int fileNumber, std::span<char> characters) override;
    void writeLine(int fileNumber, std::u16string_view text) override;
    void writeAsciiLines(int fileNumber, std::string_view lines) override;
    void close(int fileNumber) override;
    std::string cancel(int fileNumber) noexcept override;
    void remove(const std::string &path) override;
    std::optional<FileAccess> access(int fileNumber) override;
    void limitAccess(int fileNumber, const std::optional<FileAccess> &input) override;
    std::optional<FileDates> dates(int fileNumber) override;
    void keepDates(int fileNumber, const FileDates &dates) override;
    std::unique_ptr<FolderTurn> takeFolder(const std::string &folder, const Leftovers &leftovers,
                                           LockWaiter *waiter) override;
    FileNaming &names() override { return m_names; }

private:
    using OpenFile = OpenTextFile;
    OpenFile &openFile(int fileNumber);
    std::unique_ptr<OpenFile> &freeNumber(int fileNumber);
    TextReader &reader(int fileNumber);
    std::string resolved(const std::string &path) const;
    void openForReading(OpenFile &file, bool standardInput);
    void writePending(OpenFile &file);

    std::string m_baseDirectory;
    RunFacts m_facts;
    // The threads that sync a group's new versions together, kept from one group to the next.
    SyncCrew m_syncs;
    NamesOnDisk m_names;
    std::ptrdiff_t m_pieceSize;
    EndingSignals m_signals;
    // The files made with Output, kept open until they are removed.
    MadeFiles m_made;
    // Indexed by file number; the numbers are 1 to MaxFileNumber.
    static constexpr int MaxFileNumber = 511;
    std::array<std::unique_ptr<OpenFile>, MaxFileNumber + 1> m_files;
};

} // namespace varomel::runtime

// The real numbered text files, on the file system: a table of open files by number that
// dispatches each mode to its piece (MadeFiles, ReplacementFile, OutputDevice, DirectoryLock),
// and turns every FileFailure of theirs into the user's message. Texts are written as UTF-8
// with LF line ends and read as TextReader says. Only regular files are read or written, but
// for the outputs that openOutput writes directly: a directory, a device, a FIFO or a link to
// one is refused before anything is opened, emptied or replaced, so a run can neither hang on
// a FIFO nor write through a device. No regular file is ever written through a link: a new
// file takes the place of the name.
#pragma once

#include "runtime/EndingSignals.h"
#include "runtime/files/DirectoryLock.h"
#include "runtime/files/MadeFiles.h"
#include "runtime/files/PrivateFolder.h"
#include "runtime/files/TextFiles.h"
#include "runtime/text/TextReader.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace varomel::runtime {

class NumberedTextFiles final : public TextFiles
{
public:
    // A name without a directory resolves against baseDirectory, or against the current
    // directory of the process at the time of each operation when baseDirectory is empty.
    // pieceSize is the most bytes that a read takes from a file at once. The signals are those
    // that end the program, which are blocked while the run holds its files. The waiter, if
    // any, takes its turns while a directory that another holds is waited for.
    explicit NumberedTextFiles(std::string baseDirectory = {},
                               std::ptrdiff_t pieceSize = ReadPieceSize,
                               EndingSignals ending = EndingSignals::atStartup(),
                               LockWaiter *waiter = nullptr);
    ~NumberedTextFiles() override;
    NumberedTextFiles(const NumberedTextFiles &) = delete;
    NumberedTextFiles &operator=(const NumberedTextFiles &) = delete;

    void open(int fileNumber, FileMode mode, const std::string &path) override;
    OutputPlace resolveOutput(const std::string &path) override;
    void openOutput(int fileNumber, const OutputPlace &output) override;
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
    void writeLine(int fileNumber, std::u16string_view text) override;
    void writeAsciiLines(int fileNumber, std::string_view lines) override;
    void close(int fileNumber) override;
    std::string cancel(int fileNumber) noexcept override;
    void remove(const std::string &path) override;
    FileIdentity identify(const std::string &first, const std::string &second) override;
    std::optional<std::string> folderIdentity(const std::string &path) override;
    bool descriptorIs(int fd, const std::string &path) override;
    std::optional<FileAccess> access(int fileNumber) override;
    void limitAccess(int fileNumber, const std::optional<FileAccess> &input) override;
    void lockDirectory(const std::string &directory) override;
    void unlockDirectory() noexcept override;
    void removeLeftovers(const std::string &workFile,
                         const std::string &resultFile) noexcept override;
    void holdReplacements(bool hold) override;
    std::size_t heldCount() override { return m_held.size(); }
    std::vector<std::optional<RuntimeError>> putHeldInPlace() override;

private:
    struct OpenFile;
    OpenFile &openFile(int fileNumber);
    std::unique_ptr<OpenFile> &freeNumber(int fileNumber);
    TextReader &reader(int fileNumber);
    std::string resolved(const std::string &path) const;
    void openForReading(OpenFile &file, bool standardInput);
    void writePending(OpenFile &file);
    std::shared_ptr<PrivateFolder> groupFolderFor(const std::string &target);
    void releaseGroup() noexcept;

    std::string m_baseDirectory;
    LockWaiter *m_waiter;
    std::ptrdiff_t m_pieceSize;
    EndingSignals m_signals;
    // The directory given by lockDirectory, until unlockDirectory.
    std::optional<DirectoryLock> m_lock;
    // Whether Replace files are held (holdReplacements), and how many may be at once: each
    // keeps a descriptor open.
    bool m_holding = false;
    size_t m_mostHeld = 0;
    // The private folder of the files held, and the files, in the order they were closed.
    std::shared_ptr<PrivateFolder> m_group;
    bool m_groupSwept = false; // when it was made, the whole folder was swept
    std::vector<std::unique_ptr<OpenFile>> m_held;
    // The files made with Output, kept open until they are removed.
    MadeFiles m_made;
    // Indexed by file number; the numbers are 1 to MaxFileNumber.
    static constexpr int MaxFileNumber = 511;
    std::array<std::unique_ptr<OpenFile>, MaxFileNumber + 1> m_files;
};

} // namespace varomel::runtime

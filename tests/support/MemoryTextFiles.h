// Numbered text files kept in memory, for tests and fuzzing: the same item read and line
// write as the real files, a log of every operation, and failures injected on request.
#pragma once

#include "runtime/files/TextFiles.h"
#include "runtime/text/TextReader.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace varomel::testing {

class MemoryTextFiles final : public runtime::TextFiles, public runtime::FileNaming
{
public:
    MemoryTextFiles();
    ~MemoryTextFiles() override;
    MemoryTextFiles(const MemoryTextFiles &) = delete;
    MemoryTextFiles &operator=(const MemoryTextFiles &) = delete;

    // The files "on disk", by name.
    std::map<std::string, std::string> disk;
    // What standard input holds, and what was written to standard output.
    std::string standardInput;
    std::string standardOutput;
    // The folders, by name, and what identifies each: two names of one folder share it.
    std::map<std::string, std::uint64_t> folders {{".", 1}};
    // The names that a look at fails for, with the error (EACCES, EIO, ...).
    std::map<std::string, int> unreachable;
    // The names that are symbolic links (to the folder that folders gives them, if any).
    std::set<std::string> links;
    // Names of one file (as links make them): identify gives OtherName for any two of a group.
    std::vector<std::set<std::string>> sameFiles;
    // Every operation as a line: "lock", "open 1 Input in.txt", "readItem 1", "writeLine 2 0",
    // "close 2", "cancel 3", "remove Convert.txt", "leftovers", "unlock". Shared with the message
    // box of a test.
    std::vector<std::string> *log = nullptr;
    // The user and group who own every file on disk.
    static constexpr unsigned FileOwner = 1000;
    // The permission bits of the files on disk that have them (others count as 0644).
    std::map<std::string, unsigned> modes;
    // The times of the files on disk that have them (others have none: all zero). A file
    // written gets none, or those kept for it.
    std::map<std::string, runtime::FileDates> fileDates;
    // A cancel leaves this name behind, as a temporary that cannot be removed would be.
    std::string cancelLeaves;
    // The files on disk that the process's open descriptors are, by number (0, standard input).
    std::map<int, std::string> descriptorFiles;
    // The outputs that checkOutput refuses, with the reason; those that isUpToDate finds no
    // older than any input.
    std::map<std::string, std::string> refusedOutputs;
    std::set<std::string> upToDate;
    // The most bytes that a read takes at once.
    std::ptrdiff_t pieceSize = runtime::ReadPieceSize;

    // Called after each operation with its log line, to change the files behind the run's back.
    std::function<void(const std::string &)> afterOperation;

    // The count-th operation whose log line starts with prefix fails with reason.
    void failAt(std::string prefix, int count = 1, std::string reason = "injected fault");

    // The numbers of the files open now.
    std::set<int> openNumbers() const;
    bool locked() const { return m_locked; }

    void open(int fileNumber, runtime::FileMode mode, const std::string &path) override;
    void openOutput(int fileNumber, const runtime::OutputPlace &output) override;
    // A staged file is logged "hold 3 out/a.txt" at its close, and put in place at its group's
    // commit as "place out/a.txt" (where failAt may fail it); the turn's end, "unlock".
    runtime::ReplacementGroup::Ticket openStaged(int fileNumber, const runtime::OutputPlace &output,
                                                 runtime::ReplacementGroup &group) override;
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
    std::optional<runtime::FileAccess> access(int fileNumber) override;
    void limitAccess(int fileNumber, const std::optional<runtime::FileAccess> &input) override;
    // Logged "dates 1"; nothing for standard input.
    std::optional<runtime::FileDates> dates(int fileNumber) override;
    // Logged "keepDates 3"; the times are set at the close, logged "setTimes 3 out.txt" (where
    // failAt may fail it, the old file staying) after "close 3" and before the file is put in
    // place or held.
    void keepDates(int fileNumber, const runtime::FileDates &dates) override;
    // Logged "lock" (or "lock FOLDER"), then "leftovers" where a work file is swept; "unlock" at
    // its end.
    std::unique_ptr<runtime::FolderTurn> takeFolder(const std::string &folder,
                                                    const runtime::Leftovers &leftovers,
                                                    runtime::LockWaiter *waiter) override;
    runtime::FileNaming &names() override { return *this; }

    runtime::OutputPlace resolveOutput(const std::string &path) override;
    runtime::FileIdentity identify(const std::string &first, const std::string &second) override;
    // A folder of folders; a file on disk is no folder; any other name is missing (ENOENT).
    runtime::FolderLook folderLook(const std::string &path) override;
    bool descriptorIs(int fd, const std::string &path) override;
    // Logged "check OUTPUT"; refuses what refusedOutputs names.
    void checkOutput(const runtime::OutputPlace &output) override;
    // Logged "check work FILE".
    void checkWorkFile(const std::string &path) override;
    bool isUpToDate(const std::string &input, const runtime::OutputPlace &output) override;
    // Each folder made logged "mkdir out/a", and added to folders; a name of links stops the
    // walk, as does one of unreachable, with its error, and a file on disk.
    runtime::FoldersMade makeFolders(const std::string &base,
                                     const std::string &relativePath) override;
    runtime::FoldersMade lookAtFolders(const std::string &base,
                                       const std::string &relativePath) override;

private:
    struct OpenFile;
    class Turn;
    class Group;
    runtime::FileAccess accessOf(const std::string &path) const;
    runtime::FoldersMade walkFolders(const std::string &base, const std::string &relativePath,
                                     bool make);
    // Puts the times kept for a file written on disk with it; none where none were kept.
    void giveDates(const std::string &path, const std::optional<runtime::FileDates> &dates);
    void record(const std::string &line);
    OpenFile &file(int fileNumber);

    std::map<int, std::unique_ptr<OpenFile>> m_open;
    std::string m_failPrefix;
    int m_failCountdown = 0;
    std::string m_failReason;
    std::vector<std::string> m_ownLog;
    bool m_locked = false;
};

} // namespace varomel::testing

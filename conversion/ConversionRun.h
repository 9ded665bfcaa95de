// The conversion run: reads the chosen file item by item, writes its characters one per line
// to the work file, reads them back and writes the code of each, against the character before
// it, as one line of the result file; then deletes the work file and says so. Ending the
// program afterwards is the caller's.
//
// A run has the work file and the result file of its directory to itself: a second run there
// waits for it. A failure throws runtime::RuntimeError and leaves nothing behind: every file
// the run opened is closed, a work file it made is removed, and the result file is either the
// complete new one or, after any failure, exactly the old one.
#pragma once

#include "runtime/MessageBox.h"
#include "runtime/files/TextFiles.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace varomel::conversion {

// The most items read, the most characters of one item, and the most characters in all.
inline constexpr std::ptrdiff_t MaxIndex = 250000;

inline constexpr std::string_view WorkFileName = "Convert.txt";
inline constexpr std::string_view ResultFileName = "Varomel.txt";

// The numbers by which the run names its open files.
inline constexpr int ReadFileNumber = 1; // the input, then the work file read back
inline constexpr int WorkFileNumber = 2; // the work file being written
inline constexpr int ResultFileNumber = 3; // the result file being written

struct RunServices
{
    runtime::TextFiles &files;
    runtime::MessageBox &messages;
    // Takes its turns while a folder that another run holds is waited for (the window's).
    runtime::LockWaiter *waiter = nullptr;
};

enum class RunResult {
    // No file was chosen; the user was told so and the program goes on.
    NoFileChosen,
    // The result is written and the user was told so; the program is to end.
    Converted,
    // The output was left alone, as new as its input already (the converter's -u).
    UpToDate,
};

// Where the reading of the input stopped, when it left some of the file unread.
enum class ReadingStop {
    // The whole file was read.
    EndOfFile,
    // At an empty item, with more of the file after it.
    EmptyItem,
    // After the last item that may be read, with more of the file after it.
    ItemLimit,
};

struct RunOutcome
{
    RunResult result = RunResult::NoFileChosen;
    ReadingStop stop = ReadingStop::EndOfFile;
    // The line of the empty item, or of the last item read.
    std::ptrdiff_t stopLine = 0;
    // The codes written, one for each character read.
    std::ptrdiff_t codes = 0;
    // Where the output joined a batch's group (StagedOutputs): its ticket there, whose result
    // the group's commit gives.
    std::optional<runtime::ReplacementGroup::Ticket> ticket = {};
    // For ReadingStop::ItemLimit: the line of the first item left unread.
    std::ptrdiff_t restLine = 0;
};

// What a run does when it would leave some of its input unread (see ReadingStop).
enum class LeftUnread {
    // It codes what it read; the outcome tells where the reading stopped.
    Noted,
    // It fails, naming the file and the line, before it writes anything anywhere.
    Fails,
};

// What the user chose for a run, beyond its files.
struct RunChoices
{
    LeftUnread leftUnread = LeftUnread::Noted;
    // Whether an output that is a file gets its input's modification and access times, before
    // it takes the old one's place (TextFiles::keepDates); standard input has none to give,
    // and an output written directly keeps its own.
    bool keepDate = false;
};

// Refuses, before anything is touched, an input that the run would overwrite or replace: the
// work file, or the result file under another name. Throws runtime::RuntimeError.
void requireSafeInput(runtime::TextFiles &files, const std::string &inputPath);

// Converts the file at inputPath (the system's bytes; empty when no file has been chosen).
RunOutcome runConversion(const std::string &inputPath, const RunServices &services,
                         const RunChoices &choices = {});

// The name that stands for standard input, or for standard output.
inline constexpr char StreamName[] = "-";

// The descriptors of the process's standard streams, as it was given them.
inline constexpr int StandardInputDescriptor = 0;
inline constexpr int StandardOutputDescriptor = 1;
inline constexpr int StandardErrorDescriptor = 2;

} // namespace varomel::conversion

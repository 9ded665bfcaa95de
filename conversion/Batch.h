// The FILEs of one call of the converter, each converted on its own into an output that its
// name gives: FOLDER/NAME (-t), NAME being the FILE's last name part (or its whole path, with
// the folders on the way made, with --parents), or the FILE's own name, with a suffix after
// either. The outputs are worked out, and checked against each other and
// the FILEs, before anything is converted.
#pragma once

#include "conversion/BatchItem.h"
#include "conversion/ConversionRun.h"
#include "conversion/FilterRun.h"
#include "conversion/ParentFolders.h"
#include "runtime/files/TextFiles.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varomel::conversion {

// Where the outputs of a batch go: into a folder, with a suffix, or both; with parents, each
// below the folder at its FILE's path (ParentFolders.h).
struct BatchTarget
{
    std::optional<std::string> folder;
    std::optional<std::string> suffix;
    bool parents = false;
};

// The FILE's last name part: "c.txt" of "a/b/c.txt" and of "c.txt/".
std::string lastNamePart(const std::string &path);

// What the output named path is; nothing where that cannot be told (its run looks again, and
// says why). A batch looks at each output in its turn.
std::optional<runtime::OutputPlace> findOutput(runtime::FileNaming &names, const std::string &path);

// Gives each item its output; or, before anything is converted, the usage problem that stops
// the batch, in words for the user: a target folder that is none (or that a name that is missing
// or cannot be searched gives none, with the system's reason), standard input ("-") among the
// FILEs, two FILEs converted into one output, or an output that is another FILE of the batch.
// A look at the target folder that fails otherwise (an I/O error) throws runtime::RuntimeError.
// list is the list of names that the FILEs came from ("-": standard input's file; empty for
// none), which no output may be either.
std::string planBatch(runtime::TextFiles &files, const BatchTarget &target,
                      std::vector<BatchItem> &items, const std::string &list = {});

// What became of one item of a batch, told once its output is in place, or once it failed.
struct BatchReport
{
    const BatchItem *item = nullptr;
    // Where it was converted: the run's outcome, and the messages it showed, in turn.
    std::optional<RunOutcome> outcome;
    std::vector<std::string> messages;
    // Where it failed: the message, and the system's error where that was the reason.
    std::string failure;
    int systemError = 0;
};

// Converts one FILE on its own with convert, which is given the files and a message box that
// keeps what it is shown: what became of it, as a batch reports each of its items, the messages
// kept to be told with the rest; an entry that cannot be converted fails in its turn here too.
BatchReport convertAlone(const BatchItem &item, runtime::TextFiles &files,
                         const std::function<RunOutcome(const RunServices &)> &convert);

// Converts the planned items in turn, each as a filter into its output, and reports each in
// turn; with parents, the folders of its output are made before its input is read, and an item
// whose way there leads out of the target folder fails in its turn. The outputs are replaced in
// groups of one folder's, put in place together (see FolderTurn.h): a group ends before an output
// of another folder or one that is written directly, and at MostHeld outputs, MostHeldCodes codes
// or MostHeldTime since it began, whichever comes first; its items are reported once it is in
// place. report says whether the batch goes on.
inline constexpr std::size_t MostHeld = 64;
inline constexpr std::ptrdiff_t MostHeldCodes = std::ptrdiff_t(1) << 20;
inline constexpr std::chrono::milliseconds MostHeldTime {250};
void runBatch(const std::vector<BatchItem> &items, runtime::TextFiles &files,
              const RunChoices &choices, const std::function<bool(const BatchReport &)> &report,
              runtime::GroupBounds bounds = {MostHeld, MostHeldCodes, MostHeldTime});

} // namespace varomel::conversion

// The FILEs of one call of the converter, each converted on its own into an output that its
// name gives: FOLDER/NAME (-t), NAME being the FILE's last name part, or the FILE's own name,
// with a suffix after either. The outputs are worked out, and checked against each other and
// the FILEs, before anything is converted.
#pragma once

#include "runtime/files/TextFiles.h"

#include <optional>
#include <string>
#include <vector>

namespace varomel::conversion {

// Where the outputs of a batch go: into a folder, with a suffix, or both.
struct BatchTarget
{
    std::optional<std::string> folder;
    std::optional<std::string> suffix;
};

struct BatchItem
{
    std::string input;
    // Worked out by planBatch.
    std::string output;
    // Why the entry cannot be converted (an empty name in a list of names); it is reported
    // in its turn, and the others are converted.
    std::string failure;
};

// The FILE's last name part: "c.txt" of "a/b/c.txt" and of "c.txt/".
std::string lastNamePart(const std::string &path);

// Gives each item its output; or, before anything is converted, the usage problem that stops
// the batch, in words for the user: a folder that is none, standard input ("-") among the
// FILEs, two FILEs converted into one output, or an output that is another FILE of the batch.
std::string planBatch(runtime::TextFiles &files, const BatchTarget &target,
                      std::vector<BatchItem> &items);

} // namespace varomel::conversion

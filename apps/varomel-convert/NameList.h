// The FILEs of --files0-from: names each ended by a NUL byte, as du and wc read them, so that a
// name may hold blanks, line ends and any byte but NUL.
#pragma once

#include "conversion/Batch.h"

#include <string>
#include <string_view>
#include <vector>

namespace varomel::apps {

// The entries of a list's bytes, in order; the last name may lack its NUL. An empty name, and
// "-" in a list that standard input holds, are entries that fail in their turn, naming the
// list (as messages show it) and the entry's number.
std::vector<conversion::BatchItem> namesOfList(std::string_view bytes, const std::string &shownList,
                                               bool fromStandardInput);

// The whole list at path ("-": standard input); throws runtime::RuntimeError when it cannot be
// read.
std::string readList(const std::string &path);

} // namespace varomel::apps

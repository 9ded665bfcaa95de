// --info and --check: each FILE looked at as the options ask, with nothing written anywhere but
// the records on standard output and the words of the program's.
#pragma once

#include "apps/varomel-convert/ConverterOptions.h"
#include "conversion/Batch.h"
#include "runtime/files/TextFiles.h"

#include <vector>

namespace varomel::apps {

// Looks at each item in turn: with --info, its record; with --check, every step its conversion
// would take but the writing, and a note where it would not be converted whole. workFileRun:
// the one FILE would be converted through the work file into the result file. Whether every
// item would be converted whole (--check), or was read (--info alone). Stops early where
// standard output cannot be written.
bool checkFiles(const std::vector<conversion::BatchItem> &items, const ConverterOptions &options,
                runtime::TextFiles &files, bool workFileRun);

} // namespace varomel::apps

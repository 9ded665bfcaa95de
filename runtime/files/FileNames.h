// How names relate to files: one file under two names, and a descriptor of the process that is
// the file a name stands for.
#pragma once

#include "runtime/files/TextFiles.h"

#include <string>

namespace varomel::runtime {

// How the paths are related (see FileIdentity).
FileIdentity identifyNames(const std::string &first, const std::string &second);

// Whether the open descriptor fd is the regular file that path stands for, through links.
bool descriptorIsFile(int fd, const std::string &path) noexcept;

} // namespace varomel::runtime

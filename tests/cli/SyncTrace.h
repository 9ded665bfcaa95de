// The converter run with the library that sees what it syncs, renames and writes, loaded before
// the C library; the library also stages a co-user's or the system's move at one exact moment,
// so that it happens every time (tests/cli/sync_trace.c names the stages).
#pragma once

#include "tests/support/ChildProcess.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace varomel::testing {

// The environment that loads the library, with the settings given (NAME=value).
inline std::vector<std::string> syncTraceEnvironment(std::vector<std::string> settings)
{
    const char *asan = std::getenv("ASAN_OPTIONS");
    settings.insert(settings.begin(), "LD_PRELOAD=" VAROMEL_SYNC_TRACE_LIBRARY);
    // A converter built with AddressSanitizer would insist on its own library coming first.
    settings.push_back("ASAN_OPTIONS=" + std::string(asan ? asan : "")
                       + ":verify_asan_link_order=0");
    return settings;
}

// The converter's words after the program.
inline std::vector<std::string> converterCommand(const std::vector<std::string> &arguments)
{
    std::vector<std::string> command = {VAROMEL_CONVERT_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

} // namespace varomel::testing

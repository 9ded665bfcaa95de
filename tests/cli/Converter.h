// The converter as a process, as the cli tests run it: in a folder, with its words, standard
// input and output where asked, as an unprivileged user where asked and the tests run as root
// (from a copy of the program that such a user can reach, wherever the project was built).
#pragma once

#include "tests/support/ChildProcess.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <utility>
#include <vector>

namespace varomel::testing {

struct ConverterRun
{
    std::string cwd;
    std::vector<std::string> arguments;
    bool unprivileged = false;
    mode_t umask = 022;
    // What standard input holds, or a file opened as standard input; /dev/null otherwise.
    std::optional<std::string> standardInput = std::nullopt;
    std::string standardInputFile = {};
    // A file that standard output is written to instead of being kept (/dev/full, say).
    std::string standardOutputFile = {};
    std::vector<std::pair<int, rlim_t>> limits = {};
    // NAME=value, added to the environment.
    std::vector<std::string> environment = {};
    std::chrono::milliseconds timeLimit = std::chrono::seconds(60);
};

struct Outcome
{
    bool finished = false; // within the time limit
    int status = -1; // the exit status; -1 when it did not exit
    std::string out;
    std::string err;
};

// Whether runs asked to be unprivileged run as another user here.
bool runsAsAnotherUser();

Outcome runConverter(const ConverterRun &run);

// The converter run in the folder with the arguments, standard input holding input; a run that
// does not finish in time fails the test.
Outcome runConverterIn(const std::string &folder, const std::vector<std::string> &arguments,
                       const std::string &input = {});

} // namespace varomel::testing

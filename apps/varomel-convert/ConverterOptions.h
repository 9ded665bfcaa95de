// The converter's command line: its options as parsed, its help text, and the usage problems
// that the options show alone, before any FILE is looked at.
#pragma once

#include "conversion/Batch.h"

#include <cstdio>
#include <optional>
#include <string>

namespace varomel::apps {

extern const char ConverterUsage[];

struct ConverterOptions
{
    std::optional<std::string> output;
    conversion::BatchTarget target;
    std::optional<std::string> files0From;
    bool quiet = false;
    bool verbose = false;
    bool strict = false;
    // -i: a record of what each FILE holds, and no file written.
    bool info = false;
    // -z: the records ended by NUL.
    bool zero = false;
    // --check: every step of the conversion but its writing.
    bool check = false;
    // --parents: each output below the target folder at its FILE's path.
    bool parents = false;
    // -k: each output file given its input's times.
    bool keepDate = false;
    // -u: a FILE whose output is not older than it is left alone.
    bool update = false;
    // Where failures, notes and lines of -v go, once the FILEs are known: standard error, but
    // for one that is the file of an input (OwnStreams.h).
    std::FILE *words = stderr;

    // Whether each FILE is read and nothing written: --info alone.
    bool infoOnly() const { return info && !check; }
    // Whether the FILEs go to outputs that -t or --suffix names.
    bool batch() const { return target.folder || target.suffix; }
};

// A line of the program's own to words: "varomel-convert: TEXT"; nowhere for nullptr.
void printConverterLine(std::FILE *words, const std::string &text);

// What the command line asks for: a run with its options and the operands from firstOperand
// on, help, the version, or a usage error.
struct ParsedCommandLine
{
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    ConverterOptions options;
    int firstOperand = 0;
    std::string problem;
};

ParsedCommandLine parseCommandLine(int argc, char **argv);

// The usage problems that the options show alone, with the number of FILEs given.
std::string optionsProblem(const ConverterOptions &options, size_t fileCount);

} // namespace varomel::apps

/*
 * Turns argv into a ParsedCommandLine and then judges the options as a set. parseCommandLine only
 * records what was given and stops at the first help, version or bad option; it does not compare
 * options with each other. optionsProblem does that later, once the caller knows the number of
 * FILEs, which may come from a list. Both report a problem as text and leave printing and exit
 * status to the caller.
 */
#include "apps/varomel-convert/ConverterOptions.h"

#include "apps/common/CommandLine.h"

#include <getopt.h>

namespace varomel::apps {

// Kept by hand beside the option table and the short option string in parseCommandLine: an option
// added or renamed there has to be changed here too. The caller prints it with fputs, so it has to
// bring its own last line end.
const char ConverterUsage[]
    = "Usage: varomel-convert [OPTION]... FILE...\n"
      "  or:  varomel-convert [OPTION]... --files0-from=F\n"
      "Convert FILE, a text file of the digits 0, 1 and 2, into three-bit codes, one per\n"
      "line: by default into the file Varomel.txt in the current directory, by way of the\n"
      "work file Convert.txt there. Varomel.txt is itself a .txt file: convert a folder's\n"
      "files with -t or --suffix, which write nothing that *.txt matches there.\n"
      "\n"
      "With FILE -, read standard input. With - or an OUTPUT, nothing is written to the\n"
      "current directory but OUTPUT, and the codes are the same. Several FILEs are each\n"
      "converted on their own, in turn, into an output that -t or --suffix names.\n"
      "\n"
      "  -o, --output=OUTPUT  write the codes to OUTPUT instead of Varomel.txt;\n"
      "                         with OUTPUT -, to standard output; a device or a FIFO\n"
      "                         (/dev/null, /dev/stdout) is written directly\n"
      "  -t, --target-directory=DIR  write each FILE's codes to DIR/NAME, NAME being\n"
      "                         FILE's last name part\n"
      "  -S, --suffix=SUFFIX  write each FILE's codes to FILE with SUFFIX appended (with -t,\n"
      "                         to DIR/NAME with SUFFIX appended)\n"
      "      --parents        with -t, write each FILE's codes to DIR/FILE, FILE's path\n"
      "                         as given, making the folders below DIR as needed\n"
      "      --files0-from=F  convert the FILEs named in F, each ended by a NUL byte;\n"
      "                         with F -, read the names from standard input\n"
      "      --strict         fail, writing nothing, where some of FILE would be left\n"
      "                         unread: an empty item before its end, or more than\n"
      "                         250000 items\n"
      "  -k, --keep-date      give each output file its FILE's modification and access\n"
      "                         times\n"
      "  -u, --update         convert FILE only where its output is not a file as new\n"
      "                         as FILE (with -o, -t or --suffix)\n"
      "  -i, --info           write no file; print, for each FILE, the number of codes,\n"
      "                         how many of them are X, the items coded, the line of the\n"
      "                         last one, the state (whole, stopped or cut) and FILE,\n"
      "                         separated by tabs\n"
      "  -z, --zero           end each record of --info with a NUL byte, not a line end\n"
      "      --check          convert nothing and write nothing: tell what a conversion\n"
      "                         with the same options would refuse or leave unread\n"
      "  -q, --quiet          print no completion message and no notes on what of FILE\n"
      "                         was not read\n"
      "  -v, --verbose        name each FILE, its output and the number of codes on\n"
      "                         standard error, also with -q\n"
      "  -h, --help           display this help and exit\n"
      "  -V, --version        output version information and exit\n"
      "\n"
      "Exit status:\n"
      " 0  if the codes of every FILE were written, or were up to date (-u); with\n"
      "    --check, if every FILE would be converted whole; with --info, if every FILE\n"
      "    was read,\n"
      " 1  if a conversion failed, or standard output could not be written; with\n"
      "    --check, if a FILE would not be converted whole,\n"
      " 2  for a usage error, found before anything is converted: no FILE, several\n"
      "    without -t or --suffix, two FILEs with one output, an empty name, an\n"
      "    option that another needs missing, or an unknown option.\n";

void printConverterLine(std::FILE *words, const std::string &text)
{
    // Joined first and written with one fwrite, so that a line is not handed to the stream in
    // parts.
    const std::string line = "varomel-convert: " + text + '\n';
    if (words)
        std::fwrite(line.data(), 1, line.size(), words);
}

// Works through getopt_long's global state (optind, optarg, optopt), so it is meant to run once
// for a process. An option given twice keeps its last value. For help, version and a usage error
// it returns at once, with firstOperand still 0: only a Run result has a usable operand index.
ParsedCommandLine parseCommandLine(int argc, char **argv)
{
    // Options without a short letter start at 256, above any character value, so that they cannot
    // be taken for a letter in the switch: Strict is 257, Check 258, Parents 259.
    enum LongOnly { Files0From = 256, Strict, Check, Parents };
    // With a null flag, getopt_long returns the last field, so a long option and its letter reach
    // the same case. The all-null entry ends the table, both for getopt_long and for the loop in
    // optionProblem.
    static const option longOptions[] = {
        {"output", required_argument, nullptr, 'o'},
        {"target-directory", required_argument, nullptr, 't'},
        {"suffix", required_argument, nullptr, 'S'},
        {"parents", no_argument, nullptr, Parents},
        {"files0-from", required_argument, nullptr, Files0From},
        {"strict", no_argument, nullptr, Strict},
        {"keep-date", no_argument, nullptr, 'k'},
        {"update", no_argument, nullptr, 'u'},
        {"info", no_argument, nullptr, 'i'},
        {"zero", no_argument, nullptr, 'z'},
        {"check", no_argument, nullptr, Check},
        {"quiet", no_argument, nullptr, 'q'},
        {"verbose", no_argument, nullptr, 'v'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    ParsedCommandLine parsed;
    ConverterOptions &options = parsed.options;
    using Action = ParsedCommandLine::Action;
    // Keeps getopt_long from printing its own messages; the complaint is made by optionProblem and
    // printed by the caller.
    opterr = 0;
    // The leading ':' in the option string makes a missing argument come back as ':' and not as
    // '?', which optionProblem relies on. A ':' after a letter means that it takes an argument, so
    // "-o" as the last word gives ':' with optopt 'o'.
    for (int option = 0;
         (option = getopt_long(argc, argv, ":o:t:S:kuizqvhV", longOptions, nullptr)) != -1;) {
        switch (option) {
        case 'o':
            options.output = optarg;
            break;
        case 't':
            // Being set is what counts later, not the content: an empty argument still makes the
            // option given.
            options.target.folder = optarg;
            break;
        case 'S':
            options.target.suffix = optarg;
            break;
        case Parents:
            options.parents = true;
            break;
        case Files0From:
            options.files0From = optarg;
            break;
        case Strict:
            options.strict = true;
            break;
        case 'k':
            options.keepDate = true;
            break;
        case 'u':
            options.update = true;
            break;
        case 'i':
            options.info = true;
            break;
        case 'z':
            options.zero = true;
            break;
        case Check:
            options.check = true;
            break;
        case 'q':
            options.quiet = true;
            break;
        case 'v':
            options.verbose = true;
            break;
        case 'h':
            parsed.action = Action::Help;
            return parsed;
        case 'V':
            parsed.action = Action::Version;
            return parsed;
        // Both '?' and ':' arrive here, and option tells optionProblem which one it was.
        default:
            parsed.action = Action::UsageError;
            parsed.problem = optionProblem(option, optopt, argv[optind - 1], longOptions);
            return parsed;
        }
    }
    // GNU getopt_long by default moves operands behind the options in argv itself, so "FILE -q"
    // ends with FILE last. The index therefore fits argv only as it stands after the parse.
    parsed.firstOperand = optind;
    return parsed;
}

// Gives the first problem found, or an empty string for none, so the order of the tests decides
// which message is seen. No FILE at all is not a problem here; the caller tests for that
// afterwards.
std::string optionsProblem(const ConverterOptions &options, size_t fileCount)
{
    const std::optional<std::string> &folder = options.target.folder;
    const std::optional<std::string> &suffix = options.target.suffix;
    if (options.parents && !folder)
        return "--parents places each output below the folder of -t DIR, which is missing";
    if (options.zero && !options.info)
        return "-z ends the records of --info, which is missing";
    // With --check as well, infoOnly is false and outputs may be named, since a check looks at the
    // conversion into them.
    if (options.infoOnly() && (options.output || folder || suffix))
        return "--info writes no output: -o, -t and --suffix go with it only with --check";
    // Also stops --info -u without --check: with an output named the test above refuses it, and
    // without one this test does.
    if (options.update && !options.output && !folder && !suffix)
        return "-u needs -o FILE, -t DIR or --suffix=SUFFIX: Varomel.txt is every FILE's output";
    // From here on -o and a batch exclude each other, which lets the caller treat them as separate
    // ways to name outputs.
    if (options.output && (folder || suffix))
        return "-o cannot be combined with -t or --suffix";
    // Without -t, an empty suffix would make FILE its own output, and a '/' would move the output
    // to another folder. A suffix such as ".codes" passes.
    if (suffix && (suffix->empty() || suffix->find('/') != std::string::npos))
        return "the suffix must be the end of a name: not empty, and without '/'";
    // --info alone reads each FILE on its own, with no output to name.
    if (options.infoOnly())
        return {};
    if (fileCount > 1 && options.output)
        return "-o names one output, and several FILEs were given: use -t DIR or --suffix=SUFFIX";
    // Without any of these options, each FILE would go to the same result file.
    if (fileCount > 1 && !folder && !suffix)
        return "several FILEs need -t DIR or --suffix=SUFFIX to name their outputs";
    return {};
}

} // namespace varomel::apps

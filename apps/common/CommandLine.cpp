/*
 * Builds the texts of command-line complaints and prints the usage error and the version.
 * optionProblem, extraOperand and emptyFileName only make strings; usageError puts the program's
 * name before such a string and the --help hint after it, writes the result and returns the exit
 * status. Nothing here ends the program, so the caller must pass that status on.
 */
#include "apps/common/CommandLine.h"

#include "runtime/Paths.h"
#include "varomel/Version.h"

#include <cstdio>
#include <getopt.h>
#include <string_view>

namespace varomel::apps {

using runtime::shownPath;

std::string optionProblem(int answer, int optopt, const char *word, const option *longOptions)
{
    // A short option is named by its letter, a long one by the word that held it, up to any
    // "=".
    const std::string_view held(word ? word : "");
    // A long option can also leave a letter in optopt ('o' for --output), so the word's leading
    // "--" decides which form is named.
    const bool shortOption = optopt != 0 && optopt != '?' && !held.starts_with("--");
    const std::string shown = shortOption ? shownPath(std::string(1, static_cast<char>(optopt)))
                                          : shownPath(held.substr(0, held.find('=')));
    if (answer == ':') {
        return shortOption ? "option requires an argument -- '" + shown + "'"
                           : "option '" + shown + "' requires an argument";
    }
    if (shortOption)
        return "invalid option -- '" + shown + "'";
    // A long option that is known (getopt_long tells its value) but was given a value.
    if (optopt != 0 && optopt != '?')
        return "option '" + shown + "' doesn't allow an argument";
    if (held.starts_with("--") && longOptions) {
        // "--ver=1" gives begun "ver", which starts both "verbose" and "version": count is 2 and
        // the word is ambiguous. Without "=", find gives npos and substr cuts the huge length at
        // the word's end.
        const std::string_view begun = held.substr(2, held.find('=') - 2);
        std::string possible;
        int count = 0;
        for (const option *known = longOptions; known->name; ++known) {
            if (std::string_view(known->name).starts_with(begun)) {
                possible += std::string(" '--") + known->name + '\'';
                ++count;
            }
        }
        if (count > 1)
            return "option '" + shown + "' is ambiguous; possibilities:" + possible;
    }
    return "unrecognized option '" + shown + "'";
}

std::string extraOperand(const char *word)
{
    return "extra operand '" + shownPath(word) + "'";
}

std::string emptyFileName()
{
    return "empty file name";
}

int usageError(const char *program, const std::string &what, std::FILE *stream)
{
    const std::string text = std::string(program) + ": " + what + "\nTry '" + program
        + " --help' for more information.\n";
    // With no stream the text is dropped, but the status still tells the caller of the usage
    // error.
    if (stream)
        std::fwrite(text.data(), 1, text.size(), stream);
    return ExitUsage;
}

void printVersion(const char *program)
{
    // The text may still sit in stdout's buffer on return, so a failed write shows only when the
    // caller flushes.
    std::printf("%s (%s) %s\n%s", program, ProgramName, VersionString, CopyrightLines);
}

} // namespace varomel::apps

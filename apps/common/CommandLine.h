// What both programs say about their command lines, in the words GNU tools use: the complaints
// of getopt_long, an extra operand, an empty file name, the usage error that carries them, and
// the version text. Names and words are shown as messages show names (bytes that are not
// UTF-8, and control characters, as \xHH).
#pragma once

#include <cstdio>
#include <string>

struct option;

namespace varomel::apps {

// The exit status of a usage error.
inline constexpr int ExitUsage = 2;

// For getopt_long's answer ('?' for an unknown option, ':' for a missing argument, when the
// option string starts with ':'), after it returned it: its optopt, and the word it was at.
// With the long options given, a word that begins more than one of them is ambiguous.
std::string optionProblem(int answer, int optopt, const char *word,
                          const option *longOptions = nullptr);

// "extra operand 'WORD'".
std::string extraOperand(const char *word);

// An operand that names no file.
std::string emptyFileName();

// "PROGRAM: WHAT" and "Try 'PROGRAM --help' for more information." on standard error (or on
// the stream given; on none for nullptr); gives ExitUsage.
int usageError(const char *program, const std::string &what, std::FILE *stream = stderr);

// "PROGRAM (Varomel) VERSION", the copyright and the licence, on standard output.
void printVersion(const char *program);

} // namespace varomel::apps

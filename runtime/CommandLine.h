// What getopt_long found wrong with a command line, in the words GNU tools use, with the
// option shown as messages show names (bytes that are not UTF-8, and control characters, as
// \xHH).
#pragma once

#include <QString>

namespace varomel::runtime {

// For getopt_long's answer ('?' for an unknown option, ':' for a missing argument, when the
// option string starts with ':'), after it returned it: its optopt, and the word it was at.
QString optionProblem(int answer, int optopt, const char *word);

} // namespace varomel::runtime

/*
 * Builds the child process for one converter run and reduces its result to an Outcome.
 * runConverterIn fills in a ConverterRun and goes through runConverter, which picks the program's
 * path and user before runChild starts it.
 */
#include "tests/cli/Converter.h"

#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace varomel::testing {

bool runsAsAnotherUser()
{
    // Only root can switch to another user, so under any other the unprivileged flag changes
    // nothing.
    return ::geteuid() == 0;
}

Outcome runConverter(const ConverterRun &run)
{
    const bool asAnother = run.unprivileged && runsAsAnotherUser();
    const std::string reachable = asAnother ? reachableCopy(VAROMEL_CONVERT_PATH) : std::string();
    // An empty reachable, as in a run that keeps its user, selects the built program itself.
    ChildOptions options {
        .cwd = run.cwd,
        .command = {reachable.empty() ? std::string(VAROMEL_CONVERT_PATH) : reachable},
        .umask = run.umask,
        .limits = run.limits,
        .standardInput = run.standardInput,
        .standardInputFile = run.standardInputFile,
        .standardOutputFile = run.standardOutputFile,
        .environment = run.environment,
    };
    options.command.insert(options.command.end(), run.arguments.begin(), run.arguments.end());
    if (asAnother)
        options.user = Credentials {UnprivilegedUser, UnprivilegedUser};
    const ChildOutcome outcome = runChild(options, run.timeLimit);
    return {outcome.finished, outcome.exitCode(), outcome.out, outcome.err};
}

Outcome runConverterIn(const std::string &folder, const std::vector<std::string> &arguments,
                       const std::string &input)
{
    Outcome outcome = runConverter({.cwd = folder, .arguments = arguments, .standardInput = input});
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value: the
    // caller still gets the outcome.
    EXPECT_TRUE(outcome.finished);
    return outcome;
}

} // namespace varomel::testing

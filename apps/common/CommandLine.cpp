#include "apps/common/CommandLine.h"

#include "runtime/Paths.h"
#include "varomel/Version.h"

#include <QByteArray>

#include <cstdio>

namespace varomel::apps {

using runtime::shownPath;

QString optionProblem(int answer, int optopt, const char *word)
{
    // A short option is named by its letter, a long one by the word that held it, up to any
    // "=".
    const QByteArray held(word ? word : "");
    const bool shortOption = optopt != 0 && optopt != '?' && !held.startsWith("--");
    const QString shown = shortOption
        ? shownPath(QByteArray(1, static_cast<char>(optopt)))
        : shownPath(held.first(held.contains('=') ? held.indexOf('=') : held.size()));
    if (answer == ':') {
        return shortOption ? QStringLiteral("option requires an argument -- '%1'").arg(shown)
                           : QStringLiteral("option '%1' requires an argument").arg(shown);
    }
    if (shortOption)
        return QStringLiteral("invalid option -- '%1'").arg(shown);
    // A long option that is known (getopt_long tells its value) but was given a value.
    if (optopt != 0 && optopt != '?')
        return QStringLiteral("option '%1' doesn't allow an argument").arg(shown);
    return QStringLiteral("unrecognized option '%1'").arg(shown);
}

QString extraOperand(const char *word)
{
    return QStringLiteral("extra operand '%1'").arg(shownPath(QByteArray(word)));
}

QString emptyFileName()
{
    return QStringLiteral("empty file name");
}

int usageError(const char *program, const QString &what)
{
    const QByteArray text = QByteArray(program) + ": " + what.toUtf8() + "\nTry '" + program
        + " --help' for more information.\n";
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    return ExitUsage;
}

void printVersion(const char *program)
{
    std::printf("%s (%s) %s\n%s", program, ProgramName, VersionString, CopyrightLines);
}

} // namespace varomel::apps

#include "runtime/CommandLine.h"

#include "runtime/Paths.h"

#include <QByteArray>

namespace varomel::runtime {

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

} // namespace varomel::runtime

// Commands run as an unprivileged user when the tests run as root, so that permissions count:
// root may read and write anything.
#pragma once

#include <QStringList>

#include <sys/types.h>
#include <unistd.h>

namespace varomel::testing {

// The user (and group) that such commands run as: nobody.
inline constexpr uid_t UnprivilegedUser = 65534;

// The words to put before a command: setpriv as root, nothing otherwise.
inline QStringList unprivilegedPrefix()
{
    if (::geteuid() != 0)
        return {};
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
            QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
            QStringLiteral("--")};
}

} // namespace varomel::testing

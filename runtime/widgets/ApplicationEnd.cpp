/*
 * Stops Qt's main event loop with exit status 0.
 */
#include "runtime/widgets/ApplicationEnd.h"

#include <QCoreApplication>

namespace varomel::runtime::widgets {

void ApplicationEnd::end()
{
    QCoreApplication::exit(0);
}

} // namespace varomel::runtime::widgets

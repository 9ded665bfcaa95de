// The message of the failure that an operation throws, for tests that compare it.
#pragma once

#include "runtime/RuntimeError.h"

#include <QString>

namespace varomel::testing {

// The message of the RuntimeError that operation throws; "(no failure)" when it throws none.
template<class Operation> QString failureOf(Operation &&operation)
{
    try {
        operation();
    } catch (const runtime::RuntimeError &error) {
        return QString::fromStdString(error.message());
    }
    return QStringLiteral("(no failure)");
}

} // namespace varomel::testing

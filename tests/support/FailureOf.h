// The message of the failure that an operation throws, for tests that compare it.
#pragma once

#include "runtime/RuntimeError.h"

#include <string>

namespace varomel::testing {

// The message of the RuntimeError that operation throws; "(no failure)" when it throws none.
template<class Operation> std::string failureOf(Operation &&operation)
{
    try {
        operation();
    } catch (const runtime::RuntimeError &error) {
        return error.message();
    }
    return "(no failure)";
}

} // namespace varomel::testing

// The cases of a table print as their names in GoogleTest's messages. A test file makes the
// printer its own with "using testing::PrintTo;" in the namespace of its case structs, where
// GoogleTest's lookup finds it.
#pragma once

#include <concepts>
#include <ostream>

namespace varomel::testing {

template<class Case>
requires requires(const Case &c)
{
    {
        c.name
        } -> std::convertible_to<const char *>;
}
void PrintTo(const Case &testCase, std::ostream *out)
{
    *out << testCase.name;
}

} // namespace varomel::testing

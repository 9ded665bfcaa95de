// The user that commands run as when the tests run as root, so that permissions count: root
// may read and write anything.
#pragma once

#include <sys/types.h>

namespace varomel::testing {

// nobody, and its group.
inline constexpr uid_t UnprivilegedUser = 65534;

} // namespace varomel::testing

// A file's modification and access times, to the nanosecond, as an open file has them, so that
// a file made from it can be given them.
#pragma once

#include <ctime>

namespace varomel::runtime {

struct FileDates
{
    timespec accessed = {};
    timespec modified = {};

    friend bool operator==(const FileDates &first, const FileDates &second) noexcept
    {
        return first.accessed.tv_sec == second.accessed.tv_sec
            && first.accessed.tv_nsec == second.accessed.tv_nsec
            && first.modified.tv_sec == second.modified.tv_sec
            && first.modified.tv_nsec == second.modified.tv_nsec;
    }
};

} // namespace varomel::runtime

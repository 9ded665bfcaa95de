// The parts of a path, as the system's bytes: the last part, and the folder that holds it.
#pragma once

#include <string>
#include <string_view>

namespace varomel::runtime {

inline std::string_view lastPartOf(std::string_view path) noexcept
{
    return path.substr(path.rfind('/') + 1);
}

// "." for a bare name, "/" for a name at the root.
inline std::string folderOf(std::string_view path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

} // namespace varomel::runtime

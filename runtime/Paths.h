// Paths as the system's bytes (std::string): how a message shows them, and the parts of one.
// No byte of a name that is not valid UTF-8 is ever lost on the way.
#pragma once

#include <string>
#include <string_view>

namespace varomel::runtime {

// A path as a message shows it, in UTF-8: the UTF-8 in it as text, and every other byte, and
// every control character, as \xHH, so that no byte of the name is lost or breaks the line.
std::string shownPath(std::string_view path);

// The shown path in double quotes, so that blanks show.
std::string quotedPath(std::string_view path);

// The last part of a path.
inline std::string_view nameOf(std::string_view path) noexcept
{
    return path.substr(path.rfind('/') + 1);
}

// The directory that holds the last part of a path: "." for a bare name, "/" for a name at
// the root.
inline std::string directoryOf(std::string_view path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

// The current directory of the process, as the system gives it; empty when it cannot be
// told (it was removed, say).
std::string currentDirectory();

// The path made absolute against the current directory, without "." parts and doubled
// slashes; ".." stays, since a link before it decides where it leads.
std::string absolutePath(std::string_view path);

} // namespace varomel::runtime

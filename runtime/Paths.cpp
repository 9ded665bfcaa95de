/*
 * Makes paths fit for messages and turns relative ones into absolute ones. Quoting builds on the
 * escaping, and absolutePath puts the working directory before a relative path, then tidies the
 * text without following links.
 */
#include "runtime/Paths.h"

#include "runtime/text/Utf8.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace varomel::runtime {

std::string shownPath(std::string_view path)
{
    std::string shown;
    shown.reserve(path.size());
    const auto *bytes = reinterpret_cast<const unsigned char *>(path.data());
    const auto *const end = bytes + path.size();
    const auto escape = [&shown](unsigned char byte) {
        constexpr char Digits[] = "0123456789ABCDEF";
        shown += "\\x";
        shown += Digits[byte >> 4];
        shown += Digits[byte & 0xF];
    };
    while (bytes < end) {
        if (*bytes < 0x80) {
            // Control bytes would break up a message or upset a terminal, so a line feed shows as
            // \x0A.
            if (*bytes < 0x20 || *bytes == 0x7F)
                escape(*bytes);
            else
                shown += static_cast<char>(*bytes);
            ++bytes;
            continue;
        }
        const Utf8Scan scan = scanUtf8(bytes, end);
        if (scan.sequence != Utf8Sequence::Whole) {
            // Steps over one byte only, so a whole character right after a stray byte is still
            // shown as itself.
            escape(*bytes++);
            continue;
        }
        shown.append(reinterpret_cast<const char *>(bytes), static_cast<size_t>(scan.length));
        bytes += scan.length;
    }
    return shown;
}

std::string quotedPath(std::string_view path)
{
    return '"' + shownPath(path) + '"';
}

std::string currentDirectory()
{
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // Only a buffer that is too small is worth another try; any other failure gives an empty
        // string.
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

std::string absolutePath(std::string_view path)
{
    const std::string full
        = path.starts_with('/') ? std::string(path) : currentDirectory() + '/' + std::string(path);
    std::string clean;
    for (size_t start = 0; start <= full.size();) {
        size_t slash = full.find('/', start);
        if (slash == std::string::npos)
            slash = full.size();
        const std::string_view part = std::string_view(full).substr(start, slash - start);
        // /a//./b/ becomes /a/b; ".." stays, since the part before it may be a link.
        if (!part.empty() && part != ".") {
            clean += '/';
            clean += part;
        }
        start = slash + 1;
    }
    return clean.empty() ? "/" : clean;
}

} // namespace varomel::runtime

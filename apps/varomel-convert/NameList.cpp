/*
 * Reads a list of file names into memory and cuts it into batch items. readList fetches the bytes
 * from a file or standard input and throws if that fails; namesOfList then splits them and throws
 * nothing for a bad name, but marks that item as failed. Its caller can so report a bad entry in
 * its turn and still handle the others.
 */
#include "apps/varomel-convert/NameList.h"

#include "conversion/ConversionRun.h"
#include "conversion/RunWords.h"
#include "runtime/Paths.h"
#include "runtime/RuntimeError.h"
#include "runtime/text/ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varomel::apps {

std::vector<conversion::BatchItem> namesOfList(std::string_view bytes, const std::string &shownList,
                                               bool fromStandardInput)
{
    // Each entry ends at a NUL, the last one at the end of the bytes too.
    std::vector<conversion::BatchItem> items;
    // Counts one entry for each NUL, and one more for a last name without it: "a\0\0b" has two
    // NULs and an open end, so 3.
    items.reserve(static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\0'))
                  + (!bytes.empty() && bytes.back() != '\0' ? 1 : 0));
    size_t start = 0;
    for (size_t entry = 1; start < bytes.size(); ++entry) {
        // Without a further NUL, find gives npos and min makes it the end of the bytes.
        const size_t end = std::min(bytes.find('\0', start), bytes.size());
        conversion::BatchItem &item = items.emplace_back(bytes.substr(start, end - start));
        const auto where = [&] { return shownList + ", entry " + std::to_string(entry) + ": "; };
        // A bad entry stays in the list, so the entry numbers match the list: in "a\0\0b" the
        // empty name fails as entry 2, and b is still entry 3.
        if (item.input().empty())
            item.failure = where() + "an empty file name";
        else if (fromStandardInput && item.input() == conversion::StreamName)
            item.failure
                = where() + "'-' cannot be read, as standard input holds the list of names";
        // Steps over the NUL. After "a\0" start equals the size and the loop ends, so a closing
        // NUL adds no empty entry.
        start = end + 1;
    }
    return items;
}

std::string readList(const std::string &path)
{
    const bool standardInput = path == conversion::StreamName;
    const std::string shown = conversion::shownInput(path);
    const int fd = standardInput ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Kept before the message is built, as those calls may change errno.
        const int error = errno;
        throw runtime::RuntimeError("cannot open the list of names " + shown,
                                    runtime::systemReason(error), error);
    }
    runtime::DescriptorSource source(fd);
    // A regular file's bytes, read whole, are held once, not in a string grown twice over.
    std::string bytes;
    // The size is only a hint for the memory: if fstat fails or the file changes, the loop below
    // still reads up to the end.
    if (struct stat status {}; ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        bytes.reserve(static_cast<size_t>(status.st_size));
    char piece[65536];
    ssize_t count = 0;
    while ((count = source.read(piece, sizeof piece)) > 0)
        bytes.append(piece, static_cast<size_t>(count));
    // Taken before close, which may overwrite errno; it has a meaning only where count is
    // negative.
    const int error = errno;
    if (!standardInput)
        ::close(fd);
    if (count < 0) {
        throw runtime::RuntimeError("cannot read the list of names " + shown,
                                    runtime::systemReason(error), error);
    }
    return bytes;
}

} // namespace varomel::apps

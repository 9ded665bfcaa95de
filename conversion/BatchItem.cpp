/*
 * Keeps an item's two names back to back in one block, the output starting where the input ends,
 * so that the sizes alone tell them apart. Planning fills in the output later, and the offsets it
 * records let the output be cut back into the target and the folders below it.
 */
#include "conversion/BatchItem.h"

#include <algorithm>
#include <limits>
#include <new>

namespace varomel::conversion {

namespace {

// The size of a name that an item holds; one of 2 GiB or more is more than it can hold.
std::uint32_t heldSize(std::string_view name)
{
    // Below this limit, twice one size and the sum of two sizes both fit in 32 bits, so room() and
    // setOutput cannot wrap.
    if (name.size() >= std::numeric_limits<std::uint32_t>::max() / 2)
        throw std::bad_alloc();
    return static_cast<std::uint32_t>(name.size());
}

} // namespace

BatchItem::BatchItem(std::string_view input, std::string_view output, ItemFailure itsFailure)
    : failure(std::move(itsFailure))
    , m_inputSize(heldSize(input))
    , m_outputSize(heldSize(output))
{
    if (room() != 0)
        m_names = std::make_unique_for_overwrite<char[]>(room());
    std::copy(input.begin(), input.end(), m_names.get());
    std::copy(output.begin(), output.end(), m_names.get() + m_inputSize);
}

BatchItem::BatchItem(const BatchItem &other)
    : BatchItem(other.input(), other.output(), other.failure)
{
    // The delegated constructor takes only the names and the failure; a field that planning sets
    // has to be carried over here.
    outputFolder = other.outputFolder;
    targetEnd = other.targetEnd;
    belowEnd = other.belowEnd;
    upToDate = other.upToDate;
}

BatchItem &BatchItem::operator=(const BatchItem &other)
{
    return *this = BatchItem(other);
}

void BatchItem::setOutput(std::string_view output)
{
    const std::uint32_t outputSize = heldSize(output);
    // With an input of 5 characters and no output yet, room() is 10: an output of 5 fits, one of 6
    // needs a new block of 11.
    if (m_inputSize + outputSize > room()) {
        auto names = std::make_unique_for_overwrite<char[]>(size_t(m_inputSize) + outputSize);
        std::copy_n(m_names.get(), m_inputSize, names.get());
        m_names = std::move(names);
    }
    std::copy(output.begin(), output.end(), m_names.get() + m_inputSize);
    m_outputSize = outputSize;
}

std::optional<ParentFolders> parentFoldersOf(const BatchItem &item)
{
    if (item.belowEnd == 0)
        return std::nullopt;
    const std::string_view output = item.output();
    const std::string_view target = output.substr(0, item.targetEnd);
    // For "out/a/b/c.txt" with targetEnd 3 and belowEnd 7, the slash is skipped and "a/b" is left;
    // the target "/" already ends in its slash.
    const size_t belowStart = item.targetEnd + (target == "/" ? 0 : 1);
    return ParentFolders {std::string(target),
                          std::string(output.substr(belowStart, item.belowEnd - belowStart))};
}

} // namespace varomel::conversion

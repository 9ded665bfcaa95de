// One FILE of a batch as the batch holds it: its name, its output's and what the planning works
// out, in as little memory as that takes, a batch holding many.
#pragma once

#include "conversion/ParentFolders.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace varomel::conversion {

// A text that is empty in nearly every item of a batch, kept apart where it is not, so that an
// item holds a pointer's worth for it: as a std::string, it is read and given.
class ItemFailure
{
public:
    ItemFailure() = default;
    // NOLINTNEXTLINE(google-explicit-constructor): given as the text it is.
    ItemFailure(std::string text)
        : m_text(text.empty() ? nullptr : std::make_unique<std::string>(std::move(text)))
    {
    }
    // NOLINTNEXTLINE(google-explicit-constructor): the same.
    ItemFailure(const char *text)
        : ItemFailure(std::string(text))
    {
    }
    ItemFailure(const ItemFailure &other)
        : m_text(other.m_text ? std::make_unique<std::string>(*other.m_text) : nullptr)
    {
    }
    ItemFailure(ItemFailure &&) noexcept = default;
    ItemFailure &operator=(const ItemFailure &other) { return *this = ItemFailure(other); }
    ItemFailure &operator=(ItemFailure &&) noexcept = default;
    ~ItemFailure() = default;
    bool empty() const { return !m_text; }
    const std::string &text() const { return m_text ? *m_text : noText(); }
    // NOLINTNEXTLINE(google-explicit-constructor): read as the text it is.
    operator const std::string &() const { return text(); }
    friend bool operator==(const ItemFailure &failure, std::string_view text)
    {
        return failure.text() == text;
    }

private:
    static const std::string &noText()
    {
        static const std::string none;
        return none;
    }
    std::unique_ptr<std::string> m_text;
};

// One FILE of a batch: its name and its output's, in one piece of memory (made with room for an
// output as long as the input, so that its planning seldom makes it again), which with its
// failure is all that the item's completion line needs; and what the planning works out.
class BatchItem
{
public:
    BatchItem() = default;
    // NOLINTNEXTLINE(google-explicit-constructor): given as {input, output, failure}.
    BatchItem(std::string_view input, std::string_view output = {}, ItemFailure itsFailure = {});
    BatchItem(const BatchItem &other);
    BatchItem(BatchItem &&) noexcept = default;
    BatchItem &operator=(const BatchItem &other);
    BatchItem &operator=(BatchItem &&) noexcept = default;
    ~BatchItem() = default;

    std::string_view input() const { return {m_names.get(), m_inputSize}; }
    // Worked out by planBatch.
    std::string_view output() const { return {m_names.get() + m_inputSize, m_outputSize}; }
    void setOutput(std::string_view output);

    // Why the entry cannot be converted (an empty name in a list of names); it is reported
    // in its turn, and the others are converted.
    ItemFailure failure;
    // Worked out by planBatch: the number of the output's folder, one for the outputs of one
    // folder (one identity, or one path where the folder is not there); 0 for none.
    std::uint32_t outputFolder = 0;
    // Worked out by planBatch with parents: where, in the output, the target folder ends and
    // the folders below it that the output's path holds, made at the item's turn, end; both 0
    // where it holds none (see parentFoldersOf).
    std::uint32_t targetEnd = 0;
    std::uint32_t belowEnd = 0;
    // Worked out by markUpToDate: the output is left alone, and the item told up to date.
    bool upToDate = false;

private:
    // The characters that the names' memory has room for, at least: it is made for the output
    // given or for one as long as the input, whichever is longer, and made again only for an
    // output longer than that.
    std::uint32_t room() const
    {
        return m_inputSize * 2 > m_inputSize + m_outputSize ? m_inputSize * 2
                                                            : m_inputSize + m_outputSize;
    }

    // The input's name, then the output's.
    std::unique_ptr<char[]> m_names;
    std::uint32_t m_inputSize = 0;
    std::uint32_t m_outputSize = 0;
};

// The folders below the target folder that the item's output holds, with parents; nothing where
// it holds none.
std::optional<ParentFolders> parentFoldersOf(const BatchItem &item);

} // namespace varomel::conversion

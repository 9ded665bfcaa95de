// Text files that hand every operation on to other ones, so that a test's stand-in overrides
// only the operations it changes.
#pragma once

#include "runtime/files/TextFiles.h"

namespace varomel::testing {

// Passes each call, with its arguments and result unchanged, to the TextFiles object given at
// construction, and keeps no state but the reference to it. A derived class overrides the
// operations it wants to change and can call this class's version for the rest of the work. The
// overrides are met only by calls made through this object: when the real object calls one of its
// own operations, as MemoryTextFiles::openOutput calls open, that call does not come back here.
class ForwardingTextFiles : public runtime::TextFiles
{
public:
    // The reference is not owned, so the real files must outlive this object.
    explicit ForwardingTextFiles(runtime::TextFiles &real)
        : m_real(real)
    {
    }

    void open(int n, runtime::FileMode mode, const std::string &path) override
    {
        m_real.open(n, mode, path);
    }
    void openOutput(int n, const runtime::OutputPlace &output) override
    {
        m_real.openOutput(n, output);
    }
    // The group has to be one that the real files made, as takeFolder's turn gives it;
    // MemoryTextFiles, for one, casts it to its own type.
    runtime::ReplacementGroup::Ticket openStaged(int n, const runtime::OutputPlace &output,
                                                 runtime::ReplacementGroup &group) override
    {
        return m_real.openStaged(n, output, group);
    }
    bool atEnd(int n) override { return m_real.atEnd(n); }
    // The view comes straight from the real files and is valid just as long as theirs.
    std::u16string_view readItem(int n, std::ptrdiff_t most) override
    {
        return m_real.readItem(n, most);
    }
    std::ptrdiff_t itemLine(int n) override { return m_real.itemLine(n); }
    std::u16string_view readLine(int n, std::ptrdiff_t most) override
    {
        return m_real.readLine(n, most);
    }
    std::ptrdiff_t readPlainItems(int n, std::ptrdiff_t mostItems, std::ptrdiff_t mostCharacters,
                                  std::vector<char16_t> &characters,
                                  std::vector<std::uint32_t> &ends) override
    {
        return m_real.readPlainItems(n, mostItems, mostCharacters, characters, ends);
    }
    std::ptrdiff_t readCharacterLines(int n, std::ptrdiff_t most, std::vector<char16_t> &characters,
                                      std::vector<std::uint32_t> &ends) override
    {
        return m_real.readCharacterLines(n, most, characters, ends);
    }
    std::ptrdiff_t readCharacterBytes(int n, std::span<char> characters) override
    {
        return m_real.readCharacterBytes(n, characters);
    }
    void writeLine(int n, std::u16string_view text) override { m_real.writeLine(n, text); }
    void writeAsciiLines(int n, std::string_view lines) override
    {
        m_real.writeAsciiLines(n, lines);
    }
    void close(int n) override { m_real.close(n); }
    // noexcept holds here too: an exception out of the real cancel would end the program.
    std::string cancel(int n) noexcept override { return m_real.cancel(n); }
    void remove(const std::string &path) override { m_real.remove(path); }
    std::optional<runtime::FileAccess> access(int n) override { return m_real.access(n); }
    void limitAccess(int n, const std::optional<runtime::FileAccess> &input) override
    {
        m_real.limitAccess(n, input);
    }
    std::optional<runtime::FileDates> dates(int n) override { return m_real.dates(n); }
    void keepDates(int n, const runtime::FileDates &dates) override { m_real.keepDates(n, dates); }
    // The turn is the real one, so groups begun from it, and their commits, bypass the overrides
    // here.
    std::unique_ptr<runtime::FolderTurn> takeFolder(const std::string &folder,
                                                    const runtime::Leftovers &leftovers,
                                                    runtime::LockWaiter *waiter) override
    {
        return m_real.takeFolder(folder, leftovers, waiter);
    }
    runtime::FileNaming &names() override { return m_real.names(); }

private:
    runtime::TextFiles &m_real;
};

} // namespace varomel::testing

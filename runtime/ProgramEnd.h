// The end of the program. A handler that asks for it does no further work and returns.
#pragma once

namespace varomel::runtime {

class ProgramEnd
{
public:
    virtual ~ProgramEnd() = default;
    virtual void end() = 0;
};

// Remembers the request, for a caller that ends the program itself once the run returns.
class EndRequest final : public ProgramEnd
{
public:
    void end() override { m_requested = true; }
    bool requested() const { return m_requested; }

private:
    bool m_requested = false;
};

} // namespace varomel::runtime

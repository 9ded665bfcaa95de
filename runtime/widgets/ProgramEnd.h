// The end of the window program, behind a seam that tests script. A handler that asks for it
// does no further work and returns.
#pragma once

namespace varomel::runtime::widgets {

class ProgramEnd
{
public:
    virtual ~ProgramEnd() = default;
    virtual void end() = 0;
};

} // namespace varomel::runtime::widgets

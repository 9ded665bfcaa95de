// The end of the window program: the event loop stops as soon as the handler that asked for
// it returns, and the program's main returns with it.
#pragma once

#include "runtime/widgets/ProgramEnd.h"

namespace varomel::runtime::widgets {

class ApplicationEnd final : public ProgramEnd
{
public:
    void end() override;
};

} // namespace varomel::runtime::widgets

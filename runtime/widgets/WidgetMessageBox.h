// The message box of the window program: the prompt alone, in the program's name as caption,
// modal over the active window. OK; or Yes and No with Yes the default. No icon, except on a
// box that reports a failure.
#pragma once

#include "runtime/MessageBox.h"

namespace varomel::runtime {

class WidgetMessageBox final : public MessageBox
{
public:
    MessageAnswer show(const QString &prompt, MessageStyle style) override;
};

} // namespace varomel::runtime

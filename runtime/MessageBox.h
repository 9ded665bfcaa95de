// Messages to the user: a prompt with a set of buttons, answered by the button pressed.
#pragma once

#include <QString>

namespace varomel::runtime {

// The style of a box: which buttons it offers, and whether it reports a failure.
namespace MessageStyle {
inline constexpr int OkOnly = 0;
inline constexpr int YesNo = 4;
// Marks a box that reports a failure (shown with an error icon where there is one).
inline constexpr int Critical = 16;
} // namespace MessageStyle

// The button that answered a box.
namespace MessageAnswer {
inline constexpr int Ok = 1;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
} // namespace MessageAnswer

class MessageBox
{
public:
    virtual ~MessageBox() = default;
    // Shows the prompt, waits for the user and returns the answer.
    virtual int show(const QString &prompt, int style) = 0;
};

} // namespace varomel::runtime

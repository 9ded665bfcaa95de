// Messages to the user: a prompt with a set of buttons, answered by the button pressed.
#pragma once

#include <string>

namespace varomel::runtime {

// Which buttons a box offers, and whether it reports a failure.
enum class MessageStyle {
    // A single OK button.
    OkOnly,
    // Yes and No, Yes the default.
    YesNo,
    // A single OK button on a box that reports a failure (with an error icon where there is one).
    Failure,
    // A single OK button on a box that tells something more (with an information icon).
    Information,
};

// The button that answered a box.
enum class MessageAnswer { Ok, Yes, No };

class MessageBox
{
public:
    virtual ~MessageBox() = default;
    // Shows the prompt (UTF-8), exactly as it stands, waits for the user and returns the answer.
    virtual MessageAnswer show(const std::string &prompt, MessageStyle style) = 0;
};

} // namespace varomel::runtime

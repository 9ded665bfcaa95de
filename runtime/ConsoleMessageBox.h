// Messages for a program without a window: each prompt is written as a line on a stream
// (standard output for the headless converter), exactly as it stands, blanks included.
// No one can answer, so every box is answered as if its first button were pressed. The stream
// is not flushed here: its owner flushes it and reports a write error.
#pragma once

#include "runtime/MessageBox.h"

#include <cstdio>

namespace varomel::runtime {

class ConsoleMessageBox final : public MessageBox
{
public:
    // A null stream takes every prompt and prints nothing.
    explicit ConsoleMessageBox(std::FILE *stream)
        : m_stream(stream)
    {
    }
    MessageAnswer show(const std::string &prompt, MessageStyle style) override;

private:
    std::FILE *m_stream;
};

} // namespace varomel::runtime

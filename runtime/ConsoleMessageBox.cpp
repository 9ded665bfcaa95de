/*
 * Writes the prompt and a newline to the stream, if there is one, and answers at once without
 * waiting.
 */
#include "runtime/ConsoleMessageBox.h"

namespace varomel::runtime {

MessageAnswer ConsoleMessageBox::show(const std::string &prompt, MessageStyle style)
{
    if (m_stream) {
        std::fwrite(prompt.data(), 1, prompt.size(), m_stream);
        std::fputc('\n', m_stream);
    }
    return style == MessageStyle::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
}

} // namespace varomel::runtime

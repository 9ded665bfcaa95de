#include "runtime/ConsoleMessageBox.h"

namespace varomel::runtime {

MessageAnswer ConsoleMessageBox::show(const QString &prompt, MessageStyle style)
{
    if (m_stream) {
        const QByteArray line = prompt.toUtf8() + '\n';
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), m_stream);
    }
    return style == MessageStyle::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
}

} // namespace varomel::runtime

#include "ConsoleMessageBox.h"

namespace varomel::runtime {

int ConsoleMessageBox::show(const QString &prompt, int style)
{
    const QByteArray line = prompt.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), m_stream);
    std::fflush(m_stream);
    return (style & 0x7) == MessageStyle::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
}

} // namespace varomel::runtime

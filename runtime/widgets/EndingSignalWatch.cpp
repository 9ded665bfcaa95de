/*
 * Turns an ending signal into an event of the Qt loop: the descriptor becomes readable, the
 * notifier calls takeSignal, and that ends the process by the same signal.
 */
#include "runtime/widgets/EndingSignalWatch.h"

#include <QSocketNotifier>

#include <sys/signalfd.h>
#include <unistd.h>

namespace varomel::runtime::widgets {

EndingSignalWatch::EndingSignalWatch(const EndingSignals &ending)
{
    m_fd = ::signalfd(-1, &ending.set(), SFD_CLOEXEC | SFD_NONBLOCK);
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndingSignalWatch::takeSignal);
}

EndingSignalWatch::~EndingSignalWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void EndingSignalWatch::takeSignal()
{
    signalfd_siginfo info = {};
    // The descriptor does not block: a signal already taken elsewhere leaves nothing to read.
    if (::read(m_fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
        return;
    // The program ends by the signal itself, as it would have without the watch.
    const int signal = static_cast<int>(info.ssi_signo);
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::raise(signal);
    // The raised signal is blocked and so only pending; unblocking it delivers it, with the
    // default action restored above.
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

} // namespace varomel::runtime::widgets

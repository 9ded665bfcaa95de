// The ending signals of a program with threads. Blocked in every thread from before the toolkit
// starts its own, they stay pending until the window's thread reads them through a signalfd:
// between conversions this watch ends the program by the signal that came, and during one the
// signal stays pending until the run has let its directory go.
#pragma once

#include "runtime/EndingSignals.h"

#include <QObject>

class QSocketNotifier;

namespace varomel::runtime::widgets {

class EndingSignalWatch final : public QObject
{
public:
    // To be made on the window's thread, where the signals were held in every thread before
    // the toolkit started.
    explicit EndingSignalWatch(const EndingSignals &ending);
    ~EndingSignalWatch() override;
    EndingSignalWatch(const EndingSignalWatch &) = delete;
    EndingSignalWatch &operator=(const EndingSignalWatch &) = delete;

private:
    void takeSignal();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace varomel::runtime::widgets

#include "window/ConversionWait.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace varomel::window {

runtime::WaitTurn ConversionWait::whileWaiting()
{
    m_asked = false;
    // What came since the last turn: paints, moves, clicks, the close of the window.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (m_givenUp)
        return runtime::WaitTurn::GiveUp;
    return m_asked ? runtime::WaitTurn::Paused : runtime::WaitTurn::GoOn;
}

} // namespace varomel::window

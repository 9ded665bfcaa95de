// The message box of the window program: the prompt alone, in the program's name as caption,
// modal over the window it is given. OK; or Yes and No with Yes the default. No icon, except on
// a box that reports a failure.
#pragma once

#include "runtime/MessageBox.h"

#include <QPointer>
#include <QWidget>

namespace varomel::runtime::widgets {

class WidgetMessageBox final : public MessageBox
{
public:
    // The window the boxes belong to, whether it is active or not (after a drop from another
    // program it is not).
    void setWindow(QWidget *window) { m_window = window; }

    MessageAnswer show(const std::string &prompt, MessageStyle style) override;

private:
    QPointer<QWidget> m_window;
};

} // namespace varomel::runtime::widgets

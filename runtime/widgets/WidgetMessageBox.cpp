/*
 * Shows a prompt in a QMessageBox, blocks until it closes and maps the button pressed to an
 * answer. The style picks the icon and the buttons.
 */
#include "runtime/widgets/WidgetMessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

namespace varomel::runtime::widgets {

MessageAnswer WidgetMessageBox::show(const std::string &prompt, MessageStyle style)
{
    QMessageBox box(m_window);
    box.setWindowTitle(QApplication::applicationDisplayName());
    // Plain text, so that the blanks of a prompt stay as they are.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(prompt));
    // A YesNo box falls to the last case and has no icon.
    box.setIcon(style == MessageStyle::Failure           ? QMessageBox::Critical
                    : style == MessageStyle::Information ? QMessageBox::Information
                                                         : QMessageBox::NoIcon);
    box.setWindowModality(Qt::ApplicationModal);
    if (style == MessageStyle::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
    }
    // No access keys: the buttons read as plain words.
    for (QAbstractButton *button : box.buttons())
        button->setText(QString(button->text()).remove(u'&'));
    // This runs a nested event loop, so other handlers of the program can run before it returns.
    // Escape counts as No in a YesNo box, No being the only button with that role.
    box.exec();
    if (box.clickedButton() == box.button(QMessageBox::Yes))
        return MessageAnswer::Yes;
    if (box.clickedButton() == box.button(QMessageBox::No))
        return MessageAnswer::No;
    return MessageAnswer::Ok;
}

} // namespace varomel::runtime::widgets

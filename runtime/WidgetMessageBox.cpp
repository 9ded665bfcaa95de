/*
 * Shows a modal message box built from a prompt and style bits, and maps the button clicked to an
 * answer.
 */
#include "WidgetMessageBox.h"

#include "RuntimeError.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

namespace varomel::runtime {

int WidgetMessageBox::show(const QString &prompt, int style)
{
    // The low three bits are one number that selects the button set, compared as a whole, while
    // Critical is tested as a flag.
    const int buttons = style & 0x7;
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QApplication::applicationDisplayName());
    // Plain text, so that the blanks of a prompt stay as they are.
    box.setTextFormat(Qt::PlainText);
    box.setText(prompt);
    box.setIcon((style & MessageStyle::Critical) ? QMessageBox::Critical : QMessageBox::NoIcon);
    box.setWindowModality(Qt::ApplicationModal);
    if (buttons == MessageStyle::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else if (buttons == MessageStyle::OkOnly) {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
    } else {
        // Thrown before exec(), so an unknown button set never shows a box.
        throw RuntimeError(QStringLiteral("message box"),
                           QStringLiteral("the buttons %1 are not offered").arg(buttons));
    }
    // No access keys: the buttons read as plain words.
    for (QAbstractButton *button : box.buttons())
        button->setText(QString(button->text()).remove(u'&'));
    // Blocks until the box is closed, but runs an event loop, so other events of the program can
    // be handled meanwhile.
    box.exec();
    // button() gives null for a button the box lacks, so a click on OK matches neither comparison
    // and falls through to Ok.
    return box.clickedButton() == box.button(QMessageBox::Yes) ? MessageAnswer::Yes
        : box.clickedButton() == box.button(QMessageBox::No)   ? MessageAnswer::No
                                                               : MessageAnswer::Ok;
}

} // namespace varomel::runtime

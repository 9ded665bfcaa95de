// The program's one window and its four commands. Each command is a click handler; a failure
// inside one is shown in an error box, and the window goes on as it was.
//
// The controls, by object name, which is what a screen reader and the tests see:
//
//   name           kind            text                        role
//   Convert        push button     "CONVERT"                   converts: Convert_Click
//   End            push button     "EXIT"                      ends at once: End_Click
//   Copyright      label           the copyright notice        takes no focus, runs nothing
//   FileSelect     menu            "File"                      the menu bar's only menu
//   FileOpen       menu item       "Open File for converting"  the dialog: FileOpen_Click
//   Line           separator       none                        cannot be chosen
//   Exit           menu item       "Exit"                      asks, ends on Yes: Exit_Click
//   CommonDialog1  dialog control  none, shows nothing         keeps the chosen path
//
// Return, Enter and Space press the focused button. A single local file dropped on the window
// is chosen as if it had been picked in the dialog.
#pragma once

#include "runtime/EndingSignals.h"
#include "runtime/MessageBox.h"
#include "runtime/files/TextFiles.h"
#include "runtime/widgets/CommonDialog.h"
#include "runtime/widgets/ProgramEnd.h"
#include "window/ConversionWait.h"

#include <QMainWindow>
#include <QStringView>

#include <string_view>

class QAction;
class QLabel;
class QMenu;
class QPushButton;

namespace varomel::window {

inline constexpr std::string_view ExitPrompt = "        Do you want to finish?";
inline constexpr QStringView TextFileFilter = u"Text file (*.txt)|*.txt|";
inline constexpr QStringView CopyrightNotice = u"Copyright \u00a9 2026 the Varomel developers";

class MainForm : public QMainWindow
{
    Q_OBJECT

public:
    struct Services
    {
        runtime::TextFiles &files;
        runtime::MessageBox &messages;
        runtime::widgets::ProgramEnd &programEnd;
        runtime::widgets::FilePicker &picker;
        // The signals that end the program, read when it started.
        runtime::EndingSignals endingSignals = runtime::EndingSignals::atStartup();
        // The turns of a conversion's wait for its folder, which the files take (or nothing,
        // where the files never wait).
        ConversionWait *conversionWait = nullptr;
    };

    explicit MainForm(const Services &services, QWidget *parent = nullptr);

    // The same control on every request.
    runtime::widgets::CommonDialog &CommonDialog1() { return m_commonDialog; }

    void Convert_Click();
    void End_Click();
    void FileOpen_Click();
    void Exit_Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createActions();
    void createMenus();
    void createControls();
    // Runs a handler; a failure it does not handle itself is shown to the user.
    void deliver(void (MainForm::*handler)());

    // Whether a conversion runs (its wait lets the window's events through).
    bool converting() const;

    Services m_services;
    runtime::widgets::CommonDialog m_commonDialog;
    QPushButton *m_convert = nullptr;
    QPushButton *m_end = nullptr;
    QAction *m_fileOpen = nullptr;
    QAction *m_exit = nullptr;
};

} // namespace varomel::window

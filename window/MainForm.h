// The program's one window: the buttons CONVERT and EXIT, the copyright notice, the menu File
// with "Open File for converting" and "Exit", and the file dialog control. Each of the four
// commands is a click handler; a failure inside one is shown in an error box, and the window
// goes on as it was.
#pragma once

#include "runtime/CommonDialog.h"
#include "runtime/MessageBox.h"
#include "runtime/ProgramEnd.h"
#include "runtime/TextFiles.h"

#include <QMainWindow>
#include <QStringView>

class QAction;
class QLabel;
class QMenu;
class QPushButton;

namespace varomel::window {

inline constexpr QStringView ExitPrompt = u"        Do you want to finish?";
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
        runtime::ProgramEnd &programEnd;
        runtime::FilePicker &picker;
    };

    explicit MainForm(const Services &services, QWidget *parent = nullptr);

    // The same control on every request.
    runtime::CommonDialog &CommonDialog1() { return m_commonDialog; }

    void Convert_Click();
    void End_Click();
    void FileOpen_Click();
    void Exit_Click();

    // The controls, by their names.
    QPushButton *Convert = nullptr;
    QPushButton *End = nullptr;
    QLabel *Copyright = nullptr;
    QMenu *FileSelect = nullptr;
    QAction *FileOpen = nullptr;
    QAction *Line = nullptr;
    QAction *Exit = nullptr;

private:
    void createActions();
    void createMenus();
    void createControls();
    // Runs a handler; a failure it does not handle itself is shown to the user.
    void deliver(void (MainForm::*handler)());

    Services m_services;
    runtime::CommonDialog m_commonDialog;
};

} // namespace varomel::window

// The common-dialog control: an open-file dialog with its filter and the path of the latest
// pick. It shows nothing on the window; the Open command sets its filter and asks for the
// dialog, and the conversion run reads the path.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace varomel::runtime::widgets {

// The dialog itself, behind a seam that tests script.
class FilePicker
{
public:
    virtual ~FilePicker() = default;
    // Shows a modal dialog for one existing file, offering the name filters given (each as
    // "Description (*.pattern)"); the full path of the pick, or nothing on a cancel.
    virtual std::optional<QString> pickExistingFile(const QStringList &nameFilters) = 0;
};

// QFileDialog, modal over the window it is given: the desktop's own dialog where the platform
// offers one, else Qt's, at a size that shows names and dates whole.
class QtFilePicker final : public FilePicker
{
public:
    void setWindow(QWidget *window) { m_window = window; }

    std::optional<QString> pickExistingFile(const QStringList &nameFilters) override;

private:
    QPointer<QWidget> m_window;
};

// What the control is asked to do.
enum class DialogAction : qint16 {
    // Shows the open-file dialog.
    Open = 1,
};

class CommonDialog final
{
public:
    explicit CommonDialog(FilePicker &picker)
        : m_picker(picker)
    {
    }

    // The full path of the latest pick, as the system's bytes; empty until the first one.
    QByteArray fileName() const { return m_fileName; }

    // The file types in the form "description|pattern|description|pattern|", each pattern
    // one or more globs separated by ";".
    void setFilter(const QString &filter) { m_filter = filter; }

    // DialogAction::Open shows the dialog and returns when it has closed: a pick is taken as by
    // choose(), a cancel leaves everything as it was.
    void setAction(DialogAction action);

    // Takes the file as the latest pick, with its full path, and makes its folder the current
    // directory of the program, where names without a directory then resolve. The file need
    // not exist; a folder that does not exist leaves the current directory as it was. The
    // path is the system's bytes, kept as they are, also where they are not valid UTF-8.
    void choose(const QByteArray &path);

    // The filter as the dialog's name filters: "Text file (*.txt)".
    static QStringList nameFilters(const QString &filter);

private:
    FilePicker &m_picker;
    QByteArray m_fileName;
    QString m_filter;
};

} // namespace varomel::runtime::widgets

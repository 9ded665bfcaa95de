#include "runtime/widgets/CommonDialog.h"

#include "runtime/Paths.h"
#include "runtime/RuntimeError.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

#include <unistd.h>

namespace varomel::runtime::widgets {

namespace {

// Wide enough for long names, and for dates with their times, in the list of Qt's own dialog;
// never more than the screen it opens on has room for, less a margin on every side.
constexpr QSize PickerSize(900, 540);
constexpr int ScreenMargin = 24;

// A window manager places a dialog where it likes (centred on its window, or below it); once
// the dialog is shown, one that sticks out of the screen is moved back onto it.
class KeepOnScreen final : public QObject
{
public:
    KeepOnScreen(QWidget &dialog, const QScreen *screen)
        : QObject(&dialog)
        , m_dialog(dialog)
        , m_screen(screen)
    {
        dialog.installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_dialog && event->type() == QEvent::Show) {
            // Where the window manager put it shows only once it has mapped the dialog.
            for (const int wait : {0, 100, 300})
                QTimer::singleShot(wait, this, [this] { fit(); });
        }
        return false;
    }

private:
    void fit()
    {
        if (!m_screen || !m_dialog.isVisible())
            return;
        const QRect room = m_screen->availableGeometry();
        const QRect frame = m_dialog.frameGeometry();
        const int left = std::clamp(frame.left(), room.left(),
                                    std::max(room.left(), room.right() - frame.width() + 1));
        const int top = std::clamp(frame.top(), room.top(),
                                   std::max(room.top(), room.bottom() - frame.height() + 1));
        if (left != frame.left() || top != frame.top())
            m_dialog.move(left, top);
    }

    QWidget &m_dialog;
    const QScreen *m_screen;
};

} // namespace

std::optional<QString> QtFilePicker::pickExistingFile(const QStringList &nameFilters)
{
    QWidget *const window = m_window.data();
    QFileDialog dialog(window);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(nameFilters);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setViewMode(QFileDialog::Detail);
    // A desktop's own dialog (a platform theme's, the portal's) would otherwise open at a
    // folder of its own choosing, such as "Recent".
    dialog.setDirectory(QDir::currentPath());
    const QScreen *screen = window ? window->screen() : QGuiApplication::primaryScreen();
    // The room on the screen, less what the window manager puts around a window, as it does
    // around the program's own.
    QSize frame;
    if (window)
        frame = window->frameGeometry().size() - window->size();
    const QSize room = screen
        ? screen->availableGeometry().size() - frame - QSize(2 * ScreenMargin, 2 * ScreenMargin)
        : PickerSize;
    dialog.resize(PickerSize.boundedTo(room));
    dialog.setMaximumSize(room);
    new KeepOnScreen(dialog, screen);
    // Qt's own dialog only: the columns after the name take the room that their texts need.
    if (auto *list = dialog.findChild<QTreeView *>()) {
        list->header()->setStretchLastSection(false);
        list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

QStringList CommonDialog::nameFilters(const QString &filter)
{
    QStringList parts = filter.split(u'|');
    if (!parts.isEmpty() && parts.constLast().isEmpty())
        parts.removeLast();
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString &description = parts[i];
        const QString patterns = QString(parts[i + 1]).replace(u';', u' ').simplified();
        // The dialog takes its patterns from the parentheses; a description that shows them
        // already is used as it stands.
        const QString shown = QStringLiteral("(%1)").arg(patterns);
        filters.append(description.endsWith(shown)
                           ? description
                           : QStringLiteral("%1 %2").arg(description, shown));
    }
    return filters;
}

void CommonDialog::setAction(DialogAction action)
{
    if (action != DialogAction::Open)
        throw RuntimeError("the file dialog",
                           "the action " + std::to_string(static_cast<int>(action))
                               + " is not supported");
    if (const auto picked = m_picker.pickExistingFile(nameFilters(m_filter)))
        choose(QFile::encodeName(*picked));
}

void CommonDialog::choose(const QByteArray &path)
{
    m_fileName = QByteArray::fromStdString(absolutePath(path.toStdString()));
    // As on the desktops where the program comes from, the result lands beside the input.
    if (::chdir(directoryOf(m_fileName.toStdString()).c_str()) != 0) {
        // The file is reported missing when it is converted.
    }
}

} // namespace varomel::runtime::widgets

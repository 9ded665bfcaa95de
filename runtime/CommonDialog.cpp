/*
 * Turns a filter string into Qt name filters, shows a modal open dialog with them and keeps the
 * path it yields. Setting the action is what runs all this, so the filter has to be set before it.
 * The dialog is reached through the picker member, which hands back nullopt when nothing was
 * chosen.
 */
#include "CommonDialog.h"

#include "RuntimeError.h"

#include <QApplication>
#include <QFileDialog>

namespace varomel::runtime {

std::optional<QString> QtFilePicker::pickExistingFile(const QStringList &nameFilters)
{
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(nameFilters);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

QStringList CommonDialog::nameFilters(const QString &filter)
{
    QStringList parts = filter.split(u'|');
    // A closing bar leaves an empty last part: "Text|*.txt|" splits into three, and dropping the
    // last leaves one pair.
    if (!parts.isEmpty() && parts.constLast().isEmpty())
        parts.removeLast();
    QStringList filters;
    // A description with no pattern after it is left out.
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

void CommonDialog::setAction(qint16 action)
{
    if (action != DialogAction::Open)
        throw RuntimeError(QStringLiteral("the file dialog"),
                           QStringLiteral("the action %1 is not supported").arg(action));
    // A cancelled dialog leaves the earlier file name in place.
    if (const auto picked = m_picker.pickExistingFile(nameFilters(m_filter)))
        m_fileName = *picked;
}

} // namespace varomel::runtime

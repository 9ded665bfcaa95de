// A file dialog whose picks a test writes in advance.
#pragma once

#include "runtime/widgets/CommonDialog.h"

#include <QList>

namespace varomel::testing {

class ScriptedPicker final : public runtime::widgets::FilePicker
{
public:
    // The answers in turn: a path is a pick, nothing is a cancel.
    QList<std::optional<QString>> answers;
    // The name filters of every showing.
    QList<QStringList> shownWith;

    std::optional<QString> pickExistingFile(const QStringList &nameFilters) override
    {
        shownWith.append(nameFilters);
        return answers.isEmpty() ? std::nullopt : answers.takeFirst();
    }
};

} // namespace varomel::testing

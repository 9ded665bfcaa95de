// A message box that records every prompt in a log shared with MemoryTextFiles, so that a test
// sees every step of a run in order, and answers from a script.
#pragma once

#include "runtime/MessageBox.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace varomel::testing {

class FakeMessageBox final : public runtime::MessageBox
{
public:
    explicit FakeMessageBox(QStringList &log)
        : m_log(log)
    {
    }
    struct Shown
    {
        QString prompt;
        runtime::MessageStyle style;
    };
    QList<Shown> shown;
    // Answers given in turn; Ok when none is left.
    QList<runtime::MessageAnswer> answers;
    // Called with each prompt as it is shown.
    std::function<void(const QString &)> whenShown;

    runtime::MessageAnswer show(const std::string &promptText, runtime::MessageStyle style) override
    {
        const QString prompt = QString::fromStdString(promptText);
        m_log.append(QStringLiteral("message %1").arg(prompt));
        shown.append({prompt, style});
        if (whenShown)
            whenShown(prompt);
        return answers.isEmpty() ? runtime::MessageAnswer::Ok : answers.takeFirst();
    }

private:
    QStringList &m_log;
};

} // namespace varomel::testing

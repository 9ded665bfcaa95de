// Scripted stand-ins for the message box, the chosen path and the end of the program. They
// write to the same log as MemoryTextFiles, so a test sees every step of a run in order.
#pragma once

#include "runtime/FileNameSource.h"
#include "runtime/MessageBox.h"
#include "runtime/ProgramEnd.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <ostream>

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
        int style;
    };
    QList<Shown> shown;
    // Answers given in turn; Ok when none is left.
    QList<int> answers;

    int show(const QString &prompt, int style) override
    {
        m_log.append(QStringLiteral("message %1").arg(prompt));
        shown.append({prompt, style});
        return answers.isEmpty() ? runtime::MessageAnswer::Ok : answers.takeFirst();
    }

private:
    QStringList &m_log;
};

class FakeFileName final : public runtime::FileNameSource
{
public:
    QString path;
    QString fileName() const override { return path; }
};

class FakeProgramEnd final : public runtime::ProgramEnd
{
public:
    explicit FakeProgramEnd(QStringList &log)
        : m_log(log)
    {
    }
    int ends = 0;
    void end() override
    {
        m_log.append(QStringLiteral("end"));
        ++ends;
    }

private:
    QStringList &m_log;
};

} // namespace varomel::testing

QT_BEGIN_NAMESPACE
// Lets GoogleTest print Qt texts in its messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(QStringView text, std::ostream *out)
{
    PrintTo(text.toString(), out);
}
inline void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    *out << '"' << bytes.toStdString() << '"';
}
QT_END_NAMESPACE

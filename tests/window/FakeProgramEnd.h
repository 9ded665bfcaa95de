// An end of the program that only records that it was asked for, in the log of the test.
#pragma once

#include "runtime/widgets/ProgramEnd.h"

#include <QStringList>

namespace varomel::testing {

class FakeProgramEnd final : public runtime::widgets::ProgramEnd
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

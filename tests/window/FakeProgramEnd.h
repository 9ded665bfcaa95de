// An end of the program that only records that it was asked for, in the log of the test.
#pragma once

#include "runtime/widgets/ProgramEnd.h"

#include <string>
#include <vector>

namespace varomel::testing {

class FakeProgramEnd final : public runtime::widgets::ProgramEnd
{
public:
    explicit FakeProgramEnd(std::vector<std::string> &log)
        : m_log(log)
    {
    }
    int ends = 0;
    void end() override
    {
        m_log.emplace_back("end");
        ++ends;
    }

private:
    std::vector<std::string> &m_log;
};

} // namespace varomel::testing

// A message box that records every prompt in a log shared with MemoryTextFiles, so that a test
// sees every step of a run in order, and answers from a script.
#pragma once

#include "runtime/MessageBox.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace varomel::testing {

class FakeMessageBox final : public runtime::MessageBox
{
public:
    explicit FakeMessageBox(std::vector<std::string> &log)
        : m_log(log)
    {
    }
    struct Shown
    {
        std::string prompt;
        runtime::MessageStyle style;
    };
    std::vector<Shown> shown;
    // Answers given in turn; Ok when none is left.
    std::deque<runtime::MessageAnswer> answers;
    // Called with each prompt as it is shown.
    std::function<void(const std::string &)> whenShown;

    runtime::MessageAnswer show(const std::string &prompt, runtime::MessageStyle style) override
    {
        m_log.push_back("message " + prompt);
        shown.push_back({prompt, style});
        if (whenShown)
            whenShown(prompt);
        if (answers.empty())
            return runtime::MessageAnswer::Ok;
        const runtime::MessageAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }

private:
    std::vector<std::string> &m_log;
};

} // namespace varomel::testing

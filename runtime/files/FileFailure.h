// The failure of one step of a file operation, as the file layer's pieces report it: which
// step, the system's error number where the system refused, and otherwise the reason in words.
// The numbered files turn it into a message that names the file as the user gave it.
#pragma once

#include <exception>
#include <string>

namespace varomel::runtime {

class FileFailure : public std::exception
{
public:
    enum class Step { Create, Write, Replace, Lock };

    FileFailure(Step step, int error, std::string reason = {})
        : m_step(step)
        , m_error(error)
        , m_reason(std::move(reason))
    {
    }

    Step step() const noexcept { return m_step; }
    // errno of the call that failed; 0 where the reason says it.
    int error() const noexcept { return m_error; }
    const std::string &reason() const noexcept { return m_reason; }
    const char *what() const noexcept override { return m_reason.c_str(); }

private:
    Step m_step;
    int m_error;
    std::string m_reason;
};

} // namespace varomel::runtime

// The failure of a runtime operation, in words meant for the user: what failed
// ("cannot open "in.txt"") and the reason ("No such file or directory"), in UTF-8.
#pragma once

#include <exception>
#include <string>
#include <vector>

namespace varomel::runtime {

class RuntimeError : public std::exception
{
public:
    // systemError: the errno of the call that failed, where the system's refusal is the
    // reason; 0 otherwise.
    RuntimeError(std::string failed, std::string reason, int systemError = 0);

    const std::string &failed() const noexcept { return m_failed; }
    int systemError() const noexcept { return m_systemError; }
    // "what failed: reason", the line a user is shown.
    const std::string &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_message.c_str(); }

    // The same failure, saying that it left the files named behind.
    RuntimeError leaving(const std::vector<std::string> &names) const;

private:
    std::string m_failed;
    std::string m_reason;
    int m_systemError;
    std::string m_message;
};

// The reason for a failed system call, from errno.
std::string systemReason(int errorNumber);

// The exception being handled, in the user's words: a RuntimeError's message (and its system
// error), "out of memory", or "unexpected failure: " and what any other exception says. To be
// called in a handler of std::exception.
struct FailureWords
{
    std::string message;
    int systemError = 0;
};
FailureWords currentFailure();

} // namespace varomel::runtime

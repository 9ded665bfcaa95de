/*
 * Builds the wording of runtime failures and turns the exception in flight back into such words
 * for whoever reports it.
 */
#include "runtime/RuntimeError.h"

#include "runtime/Paths.h"

#include <cstring>
#include <new>

namespace varomel::runtime {

// The message is built from the members because the parameters are already moved from, so
// m_message must stay declared after them.
RuntimeError::RuntimeError(std::string failed, std::string reason, int systemError)
    : m_failed(std::move(failed))
    , m_reason(std::move(reason))
    , m_systemError(systemError)
    , m_message(m_reason.empty() ? m_failed : m_failed + ": " + m_reason)
{
}

RuntimeError RuntimeError::leaving(const std::vector<std::string> &names) const
{
    std::string files;
    for (size_t i = 0; i < names.size(); ++i) {
        // Three names read "a", "b" and "c".
        if (i > 0)
            files += i + 1 == names.size() ? " and " : ", ";
        files += quotedPath(names[i]);
    }
    return {m_failed,
            m_reason + "; " + files + (names.size() == 1 ? " is" : " are") + " left behind",
            m_systemError};
}

FailureWords currentFailure()
{
    try {
        // Rethrows the exception being handled to sort it by type; with none in flight this ends
        // the process.
        throw;
    } catch (const RuntimeError &error) {
        return {error.message(), error.systemError()};
    } catch (const std::bad_alloc &) {
        return {"out of memory"};
    } catch (const std::exception &error) {
        return {std::string("unexpected failure: ") + error.what()};
    }
}

std::string systemReason(int errorNumber)
{
    // strerror is not thread-safe; strerror_r (GNU form) is.
    char buffer[256];
    // The returned pointer need not be buffer, so it is what gets copied.
    return strerror_r(errorNumber, buffer, sizeof buffer);
}

} // namespace varomel::runtime

/*
 * Runs a std::function on a POSIX thread: start() passes a heap-held body to runBody, which frees
 * it, and m_started tells whether a thread still awaits join() or detach().
 */
#include "runtime/QuietThread.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <memory>
#include <new>
#include <utility>

namespace varomel::runtime {

namespace {

void *runBody(void *argument)
{
    const std::unique_ptr<std::function<void()>> body(
        static_cast<std::function<void()> *>(argument));
    (*body)();
    return nullptr;
}

} // namespace

// The source's flag is cleared so that its destructor does not join the same thread.
QuietThread::QuietThread(QuietThread &&other) noexcept
    : m_thread(other.m_thread)
    , m_started(std::exchange(other.m_started, false))
{
}

bool QuietThread::start(std::function<void()> body, std::size_t stackSize) noexcept
{
    if (m_started)
        return false;
    auto *argument = new (std::nothrow) std::function<void()>();
    if (!argument)
        return false;
    try {
        *argument = std::move(body);
    } catch (const std::bad_alloc &) {
        delete argument;
        return false;
    }
    // A size below PTHREAD_STACK_MIN is raised to it, since the call would refuse a smaller one.
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) {
        delete argument;
        return false;
    }
    ::pthread_attr_setstacksize(&attributes, std::max<std::size_t>(stackSize, PTHREAD_STACK_MIN));
    // A new thread inherits its creator's mask, so the signals are blocked before the creation and
    // the caller's mask is put back after it.
    sigset_t all;
    sigset_t kept;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &kept);
    m_started = ::pthread_create(&m_thread, &attributes, runBody, argument) == 0;
    ::pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    ::pthread_attr_destroy(&attributes);
    // No runBody took ownership, so the body is freed here.
    if (!m_started)
        delete argument;
    return m_started;
}

void QuietThread::detach() noexcept
{
    if (m_started) {
        ::pthread_detach(m_thread);
        m_started = false;
    }
}

void QuietThread::join() noexcept
{
    if (m_started) {
        ::pthread_join(m_thread, nullptr);
        m_started = false;
    }
}

} // namespace varomel::runtime

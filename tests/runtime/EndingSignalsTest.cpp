// The signals that end the program: which they are, and how holds of them nest.
#include "runtime/EndingSignals.h"

#include <gtest/gtest.h>

#include <csignal>

namespace varomel::runtime {
namespace {

TEST(EndingSignals, TheHeldSetIsEverySignalThatEndsTheProgramButThoseOfAFault)
{
    const EndingSignals ending = EndingSignals::atStartup();
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1,
                             SIGUSR2, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT})
        EXPECT_TRUE(ending.contains(signal)) << "signal " << signal;
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        EXPECT_TRUE(ending.contains(signal)) << "real-time signal " << signal;
    // A fault's signal must reach the program at once; SIGPIPE and SIGXFSZ are write errors.
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGPIPE,
                             SIGXFSZ, SIGKILL, SIGSTOP, SIGCHLD})
        EXPECT_FALSE(ending.contains(signal)) << "signal " << signal;
    EXPECT_EQ(endingSignalNumbers().size(),
              std::size(NamedEndingSignals) + static_cast<size_t>(SIGRTMAX - SIGRTMIN + 1));
}

TEST(EndingSignals, OneIgnoredAtStartupStaysIgnoredAndIsNotHeld)
{
    const int signal = SIGRTMIN + 1;
    struct sigaction before = {};
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(signal, &ignore, &before), 0);
    const EndingSignals ending = EndingSignals::atStartup();
    ::sigaction(signal, &before, nullptr);
    EXPECT_FALSE(ending.contains(signal));
    EXPECT_TRUE(ending.contains(SIGTERM));
}

volatile sig_atomic_t g_arrived = 0;

// Holds nest: a signal that comes under two holds waits, is seen waiting, and takes effect only
// when the outer hold ends.
TEST(SignalHold, ASignalWaitsUntilTheOutermostHoldEnds)
{
    const int signal = SIGRTMAX;
    struct sigaction before = {};
    struct sigaction count = {};
    count.sa_handler = [](int) { g_arrived = g_arrived + 1; };
    ASSERT_EQ(::sigaction(signal, &count, &before), 0);
    const EndingSignals ending = EndingSignals::atStartup();
    g_arrived = 0;
    {
        const SignalHold outer(ending);
        {
            const SignalHold inner(ending);
            EXPECT_FALSE(ending.waiting());
            ::raise(signal);
            EXPECT_TRUE(ending.waiting());
        }
        EXPECT_EQ(g_arrived, 0) << "taken while the outer hold lasts";
        EXPECT_TRUE(ending.waiting());
    }
    EXPECT_EQ(g_arrived, 1);
    EXPECT_FALSE(ending.waiting());
    ::sigaction(signal, &before, nullptr);
}

} // namespace
} // namespace varomel::runtime

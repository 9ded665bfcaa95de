// The signals by which a user, a terminal or the system asks a program to end (SIGHUP, SIGINT,
// SIGQUIT and SIGTERM). While a conversion holds its directory they wait, so that the run can
// leave its files as a failure leaves them; they take effect once it has let go.
#pragma once

#include <csignal>

namespace varomel::runtime {

inline constexpr int EndingSignalNumbers[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// The signals above as a set.
sigset_t endingSignalSet() noexcept;

// Holds the signals off on the calling thread, and in every thread it starts from then on;
// gives the mask that was in force before.
sigset_t holdEndingSignals() noexcept;

// Puts the mask back; a signal that came in the meantime takes effect now.
void restoreSignalMask(const sigset_t &mask) noexcept;

// True when one of the signals has come and waits.
bool endingSignalWaiting() noexcept;

// A file that grows past the size limit (ulimit -f) fails its write with "File too large"
// instead of ending the program, and a write to a closed pipe fails with "Broken pipe".
void makeLimitsWriteErrors() noexcept;

} // namespace varomel::runtime

// A request to end the program that arrived as a signal (SIGTERM, SIGHUP, SIGINT, SIGQUIT).
//
// The signal handler only records the request and wakes any wait; the program ends at its
// next wait or key poll by unwinding, so that every open channel is closed on the way out.
#pragma once

#include <string>

#include "platform/ending.h"

namespace platform {

// Thrown from waits and key polls once a termination signal has arrived; caught only by main
// and the screenless command.
struct TerminationRequested : Ending {
    explicit TerminationRequested(int signalNumber)
        : Ending("terminated by signal " + std::to_string(signalNumber)), signal(signalNumber) {}
    int signal;
};

// Installs the handlers for the four termination signals. Safe to call more than once.
void installTerminationHandlers();

// Async-signal-safe: records the signal and writes one byte to the wake pipe.
void requestTermination(int signal) noexcept;

// The signal recorded, or 0 when none arrived.
int pendingTerminationSignal() noexcept;

// Throws TerminationRequested when a signal has arrived.
void throwIfTerminationRequested();

// Whether a system call that failed with err is to be made again: only when a signal other
// than a termination signal interrupted it (EINTR). Once a termination signal has arrived it
// throws TerminationRequested instead, so that no blocking call outlasts the request to end.
// false for any other error.
bool retryInterrupted(int err);

// Read end of the wake pipe: becomes readable when a termination signal arrives, so a wait in
// poll() ends at once. -1 until installTerminationHandlers ran.
int terminationWakeFd() noexcept;

} // namespace platform

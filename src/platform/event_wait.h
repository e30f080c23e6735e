// Sleeping until the terminal, the termination wake pipe or a device has input, a wake time has
// come, or a signal arrived.
#pragma once

#include <csignal>
#include <cstdint>

#include "platform/clocks.h"
#include "platform/wait_request.h"

namespace platform {

// What ended a sleep; several may hold at once.
struct Readiness {
    bool interrupted = false; // a signal handler ran
    bool input = false;       // the terminal has bytes, or has gone
    bool inputGone = false;   // the terminal hung up
    bool termination = false; // the wake pipe of the termination signals
    bool request = false;     // the request's descriptor is readable
    bool timedOut = false;    // the wake time came
};

class EventWait {
public:
    // The terminal's input and the wake pipe stay registered for the object's whole life, so a
    // wake costs no poll of each descriptor. Signals reach handlers only while sleeping, with
    // sleepMask in force. An inputFd of -1 watches no terminal.
    EventWait(int inputFd, int wakeFd, const sigset_t& sleepMask);
    ~EventWait();
    EventWait(const EventWait&) = delete;
    EventWait& operator=(const EventWait&) = delete;

    // Sleeps until something is ready or deadlineUs (monotonic, -1 for no limit) has come.
    // requestFd is a device to watch as well, or -1.
    Readiness sleepUntil(std::int64_t deadlineUs, int requestFd);

    // Sleeps until deadlineUs whatever the terminal does; false when a termination signal cut
    // the pause short.
    bool pauseUntil(std::int64_t deadlineUs);

    // The request descriptor of the last waits is closing; its number may come back for
    // another device, which is then registered afresh.
    void forgetRequest() noexcept;

private:
    Readiness sleepOn(int requestFd, const timespec* timeout);

    int inputFd_;
    int wakeFd_;
    sigset_t sleepMask_;
    int epoll_ = -1;
    // The request descriptor left in the epoll set after the last wait, or -1.
    int registeredFd_ = -1;
    // How late timed wakes have come lately; the next sleep is aimed that much early.
    std::int64_t wakeLatencyUs_ = 0;
};

// Sleeps until the request's descriptor is readable or its wake time has come (one of them
// given), without looking at the termination flag: for the last reads of a program that is
// already ending. A signal may end it early; the caller looks again.
void sleepFor(const WaitRequest& request);

} // namespace platform

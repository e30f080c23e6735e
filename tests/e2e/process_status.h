// What the kernel says of a running program: whether it is stopped, its peak memory, its open
// descriptors, the signals it handles, and the program it started.
#pragma once

#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace e2e {

// True while the process is stopped by a signal.
bool processStopped(pid_t pid);

// The process's peak resident memory (VmHWM) in KiB, while it runs.
std::optional<long> peakResidentKiB(pid_t pid);

// How many descriptors the process holds open, while it runs.
std::optional<int> openDescriptors(pid_t pid);

// The signals the process has handlers for (SigCgt), bit n - 1 for signal n.
std::optional<std::uint64_t> caughtSignals(pid_t pid);

// The process's first child still running, such as the program a shell started.
std::optional<pid_t> firstChild(pid_t pid);

} // namespace e2e

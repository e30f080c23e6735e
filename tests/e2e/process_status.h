// What the kernel says of a running program: whether it is stopped, and its peak memory.
#pragma once

#include <optional>
#include <sys/types.h>

namespace e2e {

// True while the process is stopped by a signal.
bool processStopped(pid_t pid);

// The process's peak resident memory (VmHWM) in KiB, while it runs.
std::optional<long> peakResidentKiB(pid_t pid);

} // namespace e2e

// Process helpers of the benchmarks: descriptor limit, memory figures, shared counters
// between a parent and its forked children, and bounded waits for children.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <sys/types.h>

namespace tessaly::bench {

// Raises RLIMIT_NOFILE to its hard limit; returns the new soft limit.
long RaiseDescriptorLimit();

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 when absent.
long StatusKb(const char* field);

// Zero-filled memory shared with children forked after the call (never freed).
void* SharedMemory(size_t bytes);

// Forks; the child runs `body` and ends with its result (never returns). -1 on failure.
pid_t ForkChild(const std::function<int()>& body);

// Waits for the child up to timeoutMs, then kills it (SIGKILL) and reaps it.
// Returns its exit status, or -1 when it had to be killed.
int WaitChild(pid_t pid, int timeoutMs);

// Waits until `done` returns true or timeoutMs passes, polling every 200 us.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

} // namespace tessaly::bench

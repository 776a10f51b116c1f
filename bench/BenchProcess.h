// Process helpers of the benchmarks: descriptor limit, memory figures, shared counters
// between a parent and its forked children, and bounded waits for children.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <sys/types.h>

namespace tessaly::bench {

// Raises RLIMIT_NOFILE to its hard limit; returns the new soft limit.
long RaiseDescriptorLimit();

// A field of /proc/self/status (or of process `pid`'s) in kB ("VmRSS", "VmHWM"); 0 when
// absent.
long StatusKb(const char* field, pid_t pid = 0);

// Zero-filled memory shared with children forked after the call (never freed).
void* SharedMemory(size_t bytes);

// Forks; the child runs `body` and ends with its result (never returns). -1 on failure.
pid_t ForkChild(const std::function<int()>& body);

// Waits for the child up to timeoutMs, then kills it (SIGKILL) and reaps it.
// Returns its exit status, or -1 when it had to be killed.
int WaitChild(pid_t pid, int timeoutMs);

// Waits until `done` returns true or timeoutMs passes, polling every 200 us.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

// Commands from a parent to a child it forked, in memory they share (SharedMemory): the
// parent posts one command at a time and waits for it; the child takes each once.
struct ChildCommands {
    std::atomic<int> command{0};
    std::atomic<int> sequence{0};   // bumped by the parent with every command
    std::atomic<int> done{0};       // the sequence the child has finished

    // Parent: starts `c`.
    void Post(int c);
    // Parent: waits until the child has finished the last command, calling meanwhile()
    // (or sleeping 200 us) between looks. False when timeoutMs passed first.
    bool Wait(int timeoutMs, const std::function<void()>& meanwhile = {}) const;
    // Child: true with the command when one came after `seen` (which it then updates).
    bool Next(int& seen, int& c) const;
    // Child: the command `seen` is finished.
    void Finish(int seen) { done = seen; }
    // Child: runs handle(command) for every command, in order, until `exitCommand` (result
    // 0) or until keepWaiting() says no while none is waiting (result 1).
    int Serve(int exitCommand, const std::function<void(int)>& handle, const std::function<bool()>& keepWaiting);
};

} // namespace tessaly::bench

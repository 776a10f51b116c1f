/*
 * Forks children, reads their memory figures and passes them numbered commands through shared
 * atomics. Post stores a command and raises the sequence; Serve in the child sees the new number
 * through Next, runs the handler and writes the number to done, which Wait compares. The parent's
 * waits poll against a monotonic deadline, so a child that hangs does not hold its parent for
 * good.
 */
#include "bench/BenchProcess.h"

#include "bench/LoadGen.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tessaly::bench {

long RaiseDescriptorLimit()
{
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0)
        return -1;
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
    // Read back, so the result is the limit in force even when raising it failed.
    getrlimit(RLIMIT_NOFILE, &r);
    return long(r.rlim_cur);
}

long StatusKb(const char* field, pid_t pid)
{
    const std::string path = pid > 0 ? "/proc/" + std::to_string(pid) + "/status" : "/proc/self/status";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return 0;
    char line[256];
    long kb = 0;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
        // The colon keeps a longer field name with the same beginning from matching. "VmRSS:  5120
        // kB" gives 5120: strtol skips the blanks and stops before the unit.
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            kb = std::strtol(line + n + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return kb;
}

void* SharedMemory(size_t bytes)
{
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

pid_t ForkChild(const std::function<int()>& body)
{
    // Output still buffered here would be copied into the child and printed twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int rc = body();
        std::fflush(nullptr);
        // _exit skips the exit handlers and static destructors inherited from the parent, and
        // stdio's flush with them, hence the one above.
        _exit(rc);
    }
    return pid;
}

int WaitChild(pid_t pid, int timeoutMs)
{
    if (pid <= 0)
        return -1;
    int status = 0;
    const int64_t deadline = MonotonicNs() + int64_t(timeoutMs) * 1000000;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0)
            return -1;
        if (MonotonicNs() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    const int64_t deadline = MonotonicNs() + int64_t(timeoutMs) * 1000000;
    while (!done()) {
        if (MonotonicNs() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void ChildCommands::Post(int c)
{
    // Stored before the sequence changes, since the child reads it once it has seen the new
    // number.
    command = c;
    sequence = sequence.load() + 1;
}

bool ChildCommands::Wait(int timeoutMs, const std::function<void()>& meanwhile) const
{
    const int want = sequence.load();
    const int64_t deadline = MonotonicNs() + int64_t(timeoutMs) * 1000000;
    while (done.load() != want) {
        if (MonotonicNs() > deadline)
            return false;
        if (meanwhile)
            meanwhile();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

bool ChildCommands::Next(int& seen, int& c) const
{
    const int seq = sequence.load();
    if (seq == seen)
        return false;
    // Relies on a Wait between posts: two in a row would be taken as one, with the second's
    // command.
    seen = seq;
    c = command.load();
    return true;
}

int ChildCommands::Serve(int exitCommand, const std::function<void(int)>& handle,
                         const std::function<bool()>& keepWaiting)
{
    // Starts at 0, not at the current sequence, so a command posted before the child got here is
    // still taken.
    int seen = 0;
    for (;;) {
        int c = 0;
        if (!Next(seen, c)) {
            if (!keepWaiting())
                return 1;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        if (c == exitCommand) {
            Finish(seen);
            return 0;
        }
        handle(c);
        Finish(seen);
    }
}

} // namespace tessaly::bench

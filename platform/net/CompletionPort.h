// A completion port over epoll. Operations are posted on sockets (Socket.h) and complete
// later: any number of worker threads wait on the port and each takes one completion at
// a time, with the operation's byte count or error code. Packets can also be posted
// directly (the stop signal: byte count kStopBytes, key 0, no overlapped record).
//
// Sockets are edge-triggered in epoll; readiness is cached per socket so that a posted
// receive on a socket known to hold data is done at once. A completion that arises on a
// worker of the port is kept on that worker for its next wait (no queue, no lock);
// completions from other threads go through a short locked queue and an eventfd.
#pragma once

#include "platform/sys/Clock.h"
#include "platform/sys/Mutex.h"

#include <atomic>
#include <cstdint>
#include <deque>

namespace platform::net {

using SocketHandle = uint64_t;
constexpr SocketHandle kInvalidSocket = ~uint64_t(0);
constexpr uint32_t kStopBytes = 0xFFFFFFFFu;
// Error code of an operation that ended because its socket was closed.
constexpr int kErrorAborted = 125; // ECANCELED

// One posted operation. The caller keeps it alive until its completion has been taken;
// it is usually the first member of the caller's own buffer record.
struct Overlapped {
    uint32_t bytes = 0;   // byte count of the completed operation
    int error = 0;        // 0, or the error code of a failed operation
    // Bookkeeping of the socket layer while the operation is pending.
    Overlapped* nextOp = nullptr;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t done = 0;
    uint64_t mark = 0;
};

struct Completion {
    bool ok = false;                 // false: the operation failed (or the wait did)
    uint32_t bytes = 0;
    uintptr_t key = 0;
    Overlapped* overlapped = nullptr; // null with ok false: the wait itself failed or timed out
};

class CompletionPort {
public:
    explicit CompletionPort(IClock& clock = SystemClock());
    ~CompletionPort();
    CompletionPort(const CompletionPort&) = delete;
    CompletionPort& operator=(const CompletionPort&) = delete;

    // True when epoll and the wake descriptor could be created. Thread safe.
    bool Valid() const { return epfd_ >= 0 && wakefd_ >= 0; }

    // Queues a packet as it is given; false when the port is not valid. Thread safe.
    [[nodiscard]] bool Post(uint32_t bytes, uintptr_t key, Overlapped* overlapped);

    // Waits up to timeoutMs (-1: no limit) for the next completion. Returns true for a
    // successful operation or a posted packet; false with `overlapped` set for a failed
    // operation; false with `overlapped` null when the wait failed or timed out.
    // Called on a worker only (a thread that waits on this port).
    bool GetQueuedCompletionStatus(Completion& out, int timeoutMs = -1);

    // The clock that stamps connection times of sockets on this port. Thread safe.
    IClock& Clock() { return clock_; }

    // Socket layer only: the epoll descriptor. Thread safe.
    int EpollFd() const { return epfd_; }
    // Socket layer only: delivers a completed operation. Thread safe.
    void Complete(uintptr_t key, Overlapped* overlapped);

private:
    struct Packet {
        bool ok;
        uint32_t bytes;
        uintptr_t key;
        Overlapped* overlapped;
    };
    void Enqueue(const Packet& p);
    void Wake();
    bool TakeQueued(Packet& p);

    IClock& clock_;
    int epfd_ = -1;
    int wakefd_ = -1;
    Mutex queueLock_{LockRank{90, "the completion port's queue lock"}};
    std::deque<Packet> queue_ GUARDED_BY(queueLock_);
    std::atomic<int> queued_{0};
};

} // namespace platform::net

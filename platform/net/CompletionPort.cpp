#include "platform/net/CompletionPort.h"

#include "platform/net/SocketInternal.h"

#include <cerrno>
#include <chrono>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform::net {

namespace {

constexpr int kBatch = 32;
// Completions a worker takes from its own hand before it looks at the others again.
constexpr int kLocalStreak = 16;

struct WorkerState {
    CompletionPort* port = nullptr;
    bool hasLocal = false;
    uintptr_t localKey = 0;
    Overlapped* localOv = nullptr;
    int streak = 0;
};

thread_local WorkerState tWorker;

} // namespace

CompletionPort::CompletionPort(IClock& clock) : clock_(clock)
{
    epfd_ = epoll_create1(EPOLL_CLOEXEC);
    wakefd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epfd_ >= 0 && wakefd_ >= 0) {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLET;
        ev.data.u64 = detail::kWakeTag;
        if (epoll_ctl(epfd_, EPOLL_CTL_ADD, wakefd_, &ev) != 0) {
            close(wakefd_);
            wakefd_ = -1;
        }
    }
}

CompletionPort::~CompletionPort()
{
    if (wakefd_ >= 0)
        close(wakefd_);
    if (epfd_ >= 0)
        close(epfd_);
    if (tWorker.port == this)
        tWorker = WorkerState{};
}

void CompletionPort::Enqueue(const Packet& p)
{
    {
        MutexLock g(queueLock_);
        queue_.push_back(p);
        queued_.fetch_add(1, std::memory_order_release);
    }
    Wake();
}

void CompletionPort::Wake()
{
    // An eventfd's count cannot reach its limit here, so the write always counts.
    const uint64_t one = 1;
    ssize_t r = write(wakefd_, &one, sizeof one);
    (void)r;
}

bool CompletionPort::TakeQueued(Packet& p)
{
    bool more;
    {
        MutexLock g(queueLock_);
        if (queue_.empty())
            return false;
        p = queue_.front();
        queue_.pop_front();
        more = queued_.fetch_sub(1, std::memory_order_acq_rel) > 1;
    }
    if (more)
        Wake(); // several packets may have been announced by one wake-up: pass it on
    return true;
}

bool CompletionPort::Post(uint32_t bytes, uintptr_t key, Overlapped* overlapped)
{
    if (!Valid())
        return false;
    Enqueue(Packet{true, bytes, key, overlapped});
    return true;
}

void CompletionPort::Complete(uintptr_t key, Overlapped* ov)
{
    WorkerState& w = tWorker;
    if (w.port == this && !w.hasLocal) {
        w.hasLocal = true;
        w.localKey = key;
        w.localOv = ov;
        return;
    }
    Enqueue(Packet{ov->error == 0, ov->bytes, key, ov});
}

bool CompletionPort::GetQueuedCompletionStatus(Completion& out, int timeoutMs)
{
    out = Completion{};
    WorkerState& w = tWorker;
    if (w.port != this) {
        w = WorkerState{};
        w.port = this;
    }
    using Steady = std::chrono::steady_clock;
    const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (w.hasLocal) {
            w.hasLocal = false;
            if (w.streak < kLocalStreak) {
                ++w.streak;
                out.ok = w.localOv->error == 0;
                out.bytes = w.localOv->bytes;
                out.key = w.localKey;
                out.overlapped = w.localOv;
                return out.ok;
            }
            // Let the others have a turn; this one waits in the queue.
            Enqueue(Packet{w.localOv->error == 0, w.localOv->bytes, w.localKey, w.localOv});
        }
        w.streak = 0;
        Packet p;
        if (queued_.load(std::memory_order_acquire) > 0 && TakeQueued(p)) {
            out.ok = p.ok;
            out.bytes = p.bytes;
            out.key = p.key;
            out.overlapped = p.overlapped;
            return out.ok;
        }
        int wait = -1;
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
            wait = left > 0 ? int(left) : 0;
        }
        epoll_event batch[kBatch];
        int n = epoll_wait(epfd_, batch, kBatch, wait);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0 && queued_.load(std::memory_order_acquire) == 0 && !w.hasLocal)
            return false; // timed out
        // Turn every ready socket into its completions at once: the first stays in this
        // worker's hand, the rest go to the queue where any worker can take them. Events
        // left in a private batch would wait behind this worker (the sockets are
        // edge-triggered, so no other worker would see them).
        for (int i = 0; i < n; ++i) {
            if (batch[i].data.u64 == detail::kWakeTag) {
                // Another worker may have taken the count first: nothing to clear then.
                uint64_t v;
                ssize_t r = read(wakefd_, &v, sizeof v);
                (void)r;
            } else {
                detail::HandleSocketEvent(*this, batch[i].data.u64, batch[i].events);
            }
        }
    }
}

} // namespace platform::net

#include "platform/net/SocketTable.h"

namespace platform::net::detail {

namespace {

constexpr uint32_t kChunkSize = 1024;
constexpr uint32_t kMaxChunks = 1024;

class SocketTable {
public:
    SocketHandle Alloc()
    {
        uint32_t index;
        {
            MutexLock g(mu_);
            if (!free_.empty()) {
                index = free_.back();
                free_.pop_back();
            } else {
                if (next_ >= kChunkSize * kMaxChunks)
                    return kInvalidSocket;
                index = next_++;
                if (index % kChunkSize == 0)
                    chunks_[index / kChunkSize].store(new SocketState[kChunkSize], std::memory_order_release);
            }
        }
        SocketState& s = *At(index);
        MutexLock a(s.acceptMu);
        MutexLock g(s.mu);
        s.ResetForUse();
        return (uint64_t(s.gen) << 32) | index;
    }

    SocketState* At(uint32_t index)
    {
        if (index >= kChunkSize * kMaxChunks)
            return nullptr;
        SocketState* chunk = chunks_[index / kChunkSize].load(std::memory_order_acquire);
        return chunk ? &chunk[index % kChunkSize] : nullptr;
    }

    void Release(uint32_t index)
    {
        MutexLock g(mu_);
        free_.push_back(index);
    }

private:
    Mutex mu_;
    std::vector<uint32_t> free_ GUARDED_BY(mu_);
    uint32_t next_ GUARDED_BY(mu_) = 0;
    std::atomic<SocketState*> chunks_[kMaxChunks] = {};
};

SocketTable& Table()
{
    // Never destroyed: epoll events and handles may reach it during process exit.
    static SocketTable* table = new SocketTable;
    return *table;
}

} // namespace

std::atomic<SocketHandle> gStarvedListener{kInvalidSocket};

void SocketState::ResetForUse()
{
    live = true;
    closed = false;
    kind = Kind::Fresh;
    fd = -1;
    port = nullptr;
    key = 0;
    inEpoll = false;
    readable = writable = false;
    recvOv = nullptr;
    recvHeld = false;
    output.Release();
    listener = kInvalidSocket;
    acceptOv = nullptr;
    connected = false;
    connectedAtMs = 0;
    accepts.clear();
    connecting.clear();
    acceptEvent = nullptr;
    acceptSignal = false;
    starved = false;
}

SocketState& Slot(SocketHandle h)
{
    // Never live: its generation is never matched, since nothing resets it for use.
    static SocketState* const none = new SocketState;
    SocketState* s = h == kInvalidSocket ? nullptr : Table().At(uint32_t(h));
    return s ? *s : *none;
}

SocketHandle AllocSocket()
{
    return Table().Alloc();
}

void ReleaseSlot(SocketHandle h)
{
    Table().Release(uint32_t(h));
}

SocketLock::SocketLock(SocketState& s, SocketHandle h) : held_(s.mu)
{
    s.mu.Lock();
    live_ = s.Holds(h);
}

SocketLock::SocketLock(SocketState& s, SocketHandle h, AcceptSide) : held_(s.acceptMu)
{
    s.acceptMu.Lock();
    MutexLock g(s.mu);
    live_ = s.Holds(h) && s.kind == Kind::Listener;
}

SocketLock::~SocketLock()
{
    held_.Unlock();
}

ListenerView ViewOf(SocketState& l)
{
    MutexLock g(l.mu);
    return ListenerView{l.fd, l.port, l.key};
}

void Finish(CompletionPort* port, uintptr_t key, Overlapped* ov, uint32_t bytes, int error)
{
    ov->bytes = bytes;
    ov->error = error;
    ov->nextOp = nullptr;
    if (port)
        port->Complete(key, ov);
}

} // namespace platform::net::detail

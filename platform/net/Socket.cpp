// Socket states live in a table of fixed slots that is never shrunk, so that an epoll
// event or a handle that outlived its socket finds a slot whose generation no longer
// matches and is ignored. Every system call on a descriptor is made under the socket's
// lock, and none of them waits.
//
// Output: each socket has one output buffer. A send from any thread appends its bytes
// whole under the socket's lock and writes what the system takes at once; the rest goes
// out from the socket's writable events. So bytes leave in the order they were handed
// over, whatever thread handed them, and nobody waits for a slow peer.
#include "platform/net/Socket.h"

#include "platform/net/SocketInternal.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <new>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace platform::net {

namespace {

enum class Kind : uint8_t { Fresh, Listener, Stream };

// Room for a connection's output. Large room (a backlog that the peer is not reading)
// has pages of its own: once the backlog drains or the connection closes they go back
// to the system whole, and a hundred stuck devices' backlogs never break up the heap that
// every other connection's buffers come from. Small room comes from the heap.
template <class T>
struct OutputAllocator {
    using value_type = T;
    static constexpr size_t kOwnPagesBytes = 64 * 1024;

    OutputAllocator() = default;
    template <class U>
    OutputAllocator(const OutputAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t n)
    {
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        const size_t bytes = n * sizeof(T);
        if (bytes < kOwnPagesBytes)
            return static_cast<T*>(::operator new(bytes));
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept
    {
        const size_t bytes = n * sizeof(T);
        if (bytes < kOwnPagesBytes)
            ::operator delete(p);
        else
            ::munmap(p, bytes);
    }
    template <class U>
    bool operator==(const OutputAllocator<U>&) const noexcept
    {
        return true;
    }
};
using OutputBytes = std::vector<uint8_t, OutputAllocator<uint8_t>>;

struct SocketState {
    // Lock order: a listen socket's acceptMu, then the lock (mu) of one socket at a time.
    // Nobody holds two socket locks at once.
    std::mutex acceptMu;   // a listen socket's accept side: its queue, descriptor, port
    std::mutex mu;
    uint32_t gen = 1;
    bool live = false;
    bool closed = false;
    Kind kind = Kind::Fresh;
    int fd = -1;
    CompletionPort* port = nullptr;
    uintptr_t key = 0;
    bool inEpoll = false;
    bool readable = false;
    bool writable = false;
    Overlapped* recvOv = nullptr;
    // Output buffer: out[outHead..] waits for the system. Posted sends are listed with the
    // count of bytes queued once theirs were in (Overlapped::mark); they complete once
    // that many bytes were written.
    OutputBytes out;
    size_t outHead = 0;
    uint64_t outQueued = 0;
    uint64_t outWritten = 0;
    int outError = 0;        // a write failed: nothing more is sent
    Overlapped* sendHead = nullptr;
    Overlapped* sendTail = nullptr;
    // Accept socket: its posted accept, first waiting in the listener's queue (fd < 0),
    // then waiting for the first read (fd >= 0).
    SocketHandle listener = kInvalidSocket;
    Overlapped* acceptOv = nullptr;
    bool connected = false;
    uint64_t connectedAtMs = 0;
    // Listen socket.
    std::vector<SocketHandle> accepts;   // at most the pending accepts, in order
    std::vector<SocketHandle> connecting;  // accepted, first read not yet arrived
    NetEvent* acceptEvent = nullptr;
    bool acceptSignal = false;
    bool starved = false;

    void ResetForUse()
    {
        live = true;
        closed = false;
        kind = Kind::Fresh;
        fd = -1;
        port = nullptr;
        key = 0;
        inEpoll = false;
        readable = writable = false;
        recvOv = sendHead = sendTail = nullptr;
        ReleaseOutput();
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

    size_t OutPending() const { return out.size() - outHead; }
    void ReleaseOutput()
    {
        OutputBytes().swap(out);
        outHead = 0;
        outQueued = outWritten = 0;
        outError = 0;
    }
};

// An output buffer that has emptied keeps at most this much room for the next burst.
constexpr size_t kKeptOutputRoom = 16 * 1024;

constexpr uint32_t kChunkSize = 1024;
constexpr uint32_t kMaxChunks = 1024;

class SocketTable {
public:
    SocketHandle Alloc()
    {
        uint32_t index;
        {
            std::lock_guard<std::mutex> g(mu_);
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
        SocketState* s = At(index);
        std::lock_guard<std::mutex> g(s->mu);
        s->ResetForUse();
        return (uint64_t(s->gen) << 32) | index;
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
        std::lock_guard<std::mutex> g(mu_);
        free_.push_back(index);
    }

private:
    std::mutex mu_;
    std::vector<uint32_t> free_;
    uint32_t next_ = 0;
    std::atomic<SocketState*> chunks_[kMaxChunks] = {};
};

SocketTable& Table()
{
    // Never destroyed: epoll events and handles may reach it during process exit.
    static SocketTable* table = new SocketTable;
    return *table;
}

std::atomic<SocketHandle> gStarvedListener{kInvalidSocket};

bool Matches(const SocketState* s, SocketHandle h)
{
    return s->live && !s->closed && s->gen == uint32_t(h >> 32);
}

// Locks the socket of a live handle; null (and unlocked) for a stale one.
SocketState* Lock(SocketHandle h, std::unique_lock<std::mutex>& lk)
{
    if (h == kInvalidSocket)
        return nullptr;
    SocketState* s = Table().At(uint32_t(h));
    if (!s)
        return nullptr;
    lk = std::unique_lock<std::mutex>(s->mu);
    if (!Matches(s, h)) {
        lk.unlock();
        return nullptr;
    }
    return s;
}

// Locks the accept side of a live listen socket; null (and unlocked) otherwise.
SocketState* LockListener(SocketHandle h, std::unique_lock<std::mutex>& alk)
{
    if (h == kInvalidSocket)
        return nullptr;
    SocketState* s = Table().At(uint32_t(h));
    if (!s)
        return nullptr;
    alk = std::unique_lock<std::mutex>(s->acceptMu);
    std::lock_guard<std::mutex> g(s->mu);
    if (!Matches(s, h) || s->kind != Kind::Listener) {
        alk.unlock();
        return nullptr;
    }
    return s;
}

void Finish(CompletionPort* port, uintptr_t key, Overlapped* ov, uint32_t bytes, int error)
{
    ov->bytes = bytes;
    ov->error = error;
    ov->nextOp = nullptr;
    if (port)
        port->Complete(key, ov);
}

// Reads into a pending receive or first read. Socket locked.
void DoRead(SocketState* s, Overlapped*& pending)
{
    Overlapped* ov = pending;
    for (;;) {
        ssize_t n = recv(s->fd, ov->data, ov->length, MSG_DONTWAIT);
        if (n >= 0) {
            if (uint32_t(n) < ov->length && n > 0)
                s->readable = false; // drained; the next arrival raises an edge
            pending = nullptr;
            Finish(s->port, s->key, ov, uint32_t(n), 0);
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            s->readable = false;
            return;
        }
        pending = nullptr;
        Finish(s->port, s->key, ov, 0, errno);
        return;
    }
}

// Ends every posted send with `error` and drops what waits in the output buffer.
// Socket locked.
void FailSends(SocketState* s, int error)
{
    while (Overlapped* ov = s->sendHead) {
        s->sendHead = ov->nextOp;
        Finish(s->port, s->key, ov, 0, error);
    }
    s->sendTail = nullptr;
    s->out.clear();
    s->outHead = 0;
    s->outWritten = s->outQueued;
}

// Completes the posted sends whose bytes have all been written. Socket locked.
void CompleteWrittenSends(SocketState* s)
{
    while (Overlapped* ov = s->sendHead) {
        if (ov->mark > s->outWritten)
            return;
        s->sendHead = ov->nextOp;
        if (!s->sendHead)
            s->sendTail = nullptr;
        Finish(s->port, s->key, ov, ov->length, 0);
    }
}

// Writes from `p` while the system takes bytes; returns the count written. A write that
// fails for good leaves its error in outError. Socket locked.
size_t WriteWhileWritable(SocketState* s, const uint8_t* p, size_t n)
{
    size_t done = 0;
    while (done < n && s->writable) {
        const ssize_t w = send(s->fd, p + done, n - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (w >= 0) {
            done += size_t(w);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            s->writable = false;
        else
            s->outError = errno;
        break;
    }
    s->outWritten += done;
    return done;
}

// Hands the output buffer to the system while it takes bytes. Socket locked.
void FlushSends(SocketState* s)
{
    if (s->OutPending() > 0)
        s->outHead += WriteWhileWritable(s, s->out.data() + s->outHead, s->OutPending());
    if (s->outError) {
        FailSends(s, s->outError);
        return;
    }
    if (s->OutPending() == 0) {
        s->out.clear();
        s->outHead = 0;
        if (s->out.capacity() > kKeptOutputRoom)
            OutputBytes().swap(s->out);
    } else if (s->outHead >= 4096 && s->outHead * 2 >= s->out.size()) {
        // Most of the buffer has gone: move the rest to the front.
        s->out.erase(s->out.begin(), s->out.begin() + std::ptrdiff_t(s->outHead));
        s->outHead = 0;
    }
    CompleteWrittenSends(s);
}

// Writes what the system takes at once when nothing waits before it, and appends the
// rest to the output buffer. With a `limit`, the buffer takes room for that many waiting
// bytes in one step: a connection that falls behind the system's buffer makes one
// allocation of its bound, not a trail of smaller ones left to the allocator.
// Socket locked, no error on it.
void QueueOutput(SocketState* s, const uint8_t* bytes, uint32_t length, size_t limit = SIZE_MAX)
{
    const size_t done = s->OutPending() == 0 ? WriteWhileWritable(s, bytes, length) : 0;
    s->outQueued += length;
    if (s->outError) {
        FailSends(s, s->outError);
        return;
    }
    if (done == length)
        return;
    const size_t need = s->out.size() + (length - done);
    if (need > s->out.capacity())
        s->out.reserve(limit == SIZE_MAX ? std::max(need, 2 * s->out.capacity()) : std::max(need, s->outHead + limit));
    s->out.insert(s->out.end(), bytes + done, bytes + length);
}

void SignalAccept(SocketState* l)
{
    l->acceptSignal = true;
    if (l->acceptEvent)
        l->acceptEvent->Set();
}

bool BacklogWaiting(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

bool StillConnecting(SocketHandle ah, SocketHandle lh)
{
    SocketState* a = Table().At(uint32_t(ah));
    std::lock_guard<std::mutex> g(a->mu);
    return Matches(a, ah) && a->acceptOv && a->listener == lh;
}

// Keeps the accept sockets that wait for their first read, so that closing the listen
// socket ends their accepts too. Listener's acceptMu held, no socket lock.
void RememberConnecting(SocketState* l, SocketHandle lh, SocketHandle ah)
{
    auto& v = l->connecting;
    if (v.size() >= 256 && (v.size() & (v.size() - 1)) == 0) {
        // Now and then forget the ones whose accept has completed.
        size_t w = 0;
        for (size_t i = 0; i < v.size(); ++i)
            if (StillConnecting(v[i], lh))
                v[w++] = v[i];
        v.resize(w);
    }
    v.push_back(ah);
}

// Gives waiting connections to the posted accepts. Listener's acceptMu held.
void TryAccept(SocketState* l, SocketHandle lh)
{
    while (!l->accepts.empty()) {
        int fd = accept4(l->fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: the connection stays in the backlog; the next
                // close, posted accept or retry tries again.
                l->starved = true;
                gStarvedListener.store(lh, std::memory_order_release);
            }
            return;
        }
        l->starved = false;
        SocketHandle ah = l->accepts.front();
        l->accepts.erase(l->accepts.begin());
        bool waitsForFirstRead = false;
        {
            SocketState* a = Table().At(uint32_t(ah));
            std::lock_guard<std::mutex> g(a->mu);
            a->fd = fd;
            a->kind = Kind::Stream;
            a->connected = true;
            a->connectedAtMs = l->port->Clock().NowMs();
            a->readable = true;
            a->writable = true;
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
            ev.data.u64 = ah;
            if (epoll_ctl(l->port->EpollFd(), EPOLL_CTL_ADD, fd, &ev) != 0) {
                Overlapped* ov = a->acceptOv;
                a->acceptOv = nullptr;
                Finish(a->port, a->key, ov, 0, errno);
                continue;
            }
            a->inEpoll = true;
            DoRead(a, a->acceptOv);
            waitsForFirstRead = a->acceptOv != nullptr;
        }
        // The accept socket's lock is let go first: the list is pruned one socket lock
        // at a time, and the slot just used may be listed under an older generation.
        if (waitsForFirstRead)
            RememberConnecting(l, lh, ah);
    }
    if (BacklogWaiting(l->fd))
        SignalAccept(l);
}

} // namespace

namespace detail {

void HandleSocketEvent(CompletionPort& port, uint64_t h, uint32_t events)
{
    std::unique_lock<std::mutex> lk;
    SocketState* s = Lock(h, lk);
    if (!s || s->port != &port)
        return;
    if (s->kind == Kind::Listener) {
        lk.unlock();
        std::unique_lock<std::mutex> alk;
        SocketState* l = LockListener(h, alk);
        if (l && l->port == &port)
            TryAccept(l, h);
        return;
    }
    if (s->kind != Kind::Stream)
        return;
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))
        s->readable = true;
    if (events & (EPOLLOUT | EPOLLHUP | EPOLLERR))
        s->writable = true;
    if (s->readable) {
        if (s->acceptOv)
            DoRead(s, s->acceptOv);
        else if (s->recvOv)
            DoRead(s, s->recvOv);
    }
    if (s->writable && (s->OutPending() > 0 || s->sendHead))
        FlushSends(s);
}

} // namespace detail

SocketHandle CreateSocket()
{
    return Table().Alloc();
}

void CloseSocket(SocketHandle h)
{
    if (h == kInvalidSocket)
        return;
    SocketState* s = Table().At(uint32_t(h));
    if (!s)
        return;
    SocketHandle lh;
    bool listener;
    {
        std::lock_guard<std::mutex> g(s->mu);
        if (!Matches(s, h))
            return;
        listener = s->kind == Kind::Listener;
        lh = (s->acceptOv && s->fd < 0) ? s->listener : kInvalidSocket;
    }
    // The accept side first: of the socket itself when it listens, else of the listen
    // socket whose queue holds its accept.
    std::unique_lock<std::mutex> alk;
    SocketState* l = nullptr;
    if (listener)
        alk = std::unique_lock<std::mutex>(s->acceptMu);
    else if (lh != kInvalidSocket && (l = Table().At(uint32_t(lh))))
        alk = std::unique_lock<std::mutex>(l->acceptMu);
    std::unique_lock<std::mutex> lk(s->mu);
    if (!Matches(s, h))
        return;
    s->closed = true;
    std::vector<SocketHandle> queued;
    std::vector<SocketHandle> connecting;
    if (s->kind == Kind::Listener) {
        queued.swap(s->accepts);
        connecting.swap(s->connecting);
        s->acceptEvent = nullptr;
        SocketHandle expect = h;
        gStarvedListener.compare_exchange_strong(expect, kInvalidSocket);
    }
    if (s->acceptOv) {
        if (s->fd < 0 && l && s->listener == lh) {
            for (auto it = l->accepts.begin(); it != l->accepts.end(); ++it)
                if (*it == h) {
                    l->accepts.erase(it);
                    break;
                }
        }
        Overlapped* ov = s->acceptOv;
        s->acceptOv = nullptr;
        Finish(s->port, s->key, ov, 0, kErrorAborted);
    }
    if (s->recvOv) {
        Overlapped* ov = s->recvOv;
        s->recvOv = nullptr;
        Finish(s->port, s->key, ov, 0, kErrorAborted);
    }
    FailSends(s, kErrorAborted);
    s->ReleaseOutput();
    const bool closedFd = s->fd >= 0;
    ++s->gen;
    if (s->fd >= 0)
        close(s->fd);
    s->fd = -1;
    s->live = false;
    lk.unlock();
    // The listen socket's queued accepts end with it, one socket lock at a time.
    for (SocketHandle ah : queued) {
        SocketState* a = Table().At(uint32_t(ah));
        std::lock_guard<std::mutex> g(a->mu);
        if (Matches(a, ah) && a->acceptOv && a->fd < 0 && a->listener == h) {
            Overlapped* ov = a->acceptOv;
            a->acceptOv = nullptr;
            a->listener = kInvalidSocket;
            Finish(a->port, a->key, ov, 0, kErrorAborted);
        }
    }
    if (alk.owns_lock())
        alk.unlock();
    Table().Release(uint32_t(h));
    // Accepts that had a connection but no first read yet end with the listen socket.
    for (SocketHandle ah : connecting)
        if (StillConnecting(ah, h))
            CloseSocket(ah);
    if (closedFd) {
        SocketHandle starved = gStarvedListener.load(std::memory_order_acquire);
        if (starved != kInvalidSocket)
            RetryAccept(starved);
    }
}

int Bind(SocketHandle h, uint16_t port)
{
    SocketState* st = h == kInvalidSocket ? nullptr : Table().At(uint32_t(h));
    if (!st)
        return EINVAL;
    std::lock_guard<std::mutex> alk(st->acceptMu);
    std::unique_lock<std::mutex> lk;
    SocketState* s = Lock(h, lk);
    if (!s || s->kind != Kind::Fresh || s->fd >= 0)
        return EINVAL;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int e = errno;
        close(fd);
        return e;
    }
    s->fd = fd;
    s->kind = Kind::Listener;
    return 0;
}

int Listen(SocketHandle h, int backlog)
{
    std::unique_lock<std::mutex> lk;
    SocketState* s = Lock(h, lk);
    if (!s || s->kind != Kind::Listener)
        return EINVAL;
    return listen(s->fd, backlog) == 0 ? 0 : errno;
}

uint16_t LocalPort(SocketHandle h)
{
    std::unique_lock<std::mutex> lk;
    SocketState* s = Lock(h, lk);
    if (!s || s->fd < 0)
        return 0;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(s->fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return 0;
    return ntohs(addr.sin_port);
}

bool Associate(CompletionPort& port, SocketHandle h, uintptr_t key)
{
    SocketState* st = h == kInvalidSocket ? nullptr : Table().At(uint32_t(h));
    if (!st)
        return false;
    std::lock_guard<std::mutex> alk(st->acceptMu);
    std::unique_lock<std::mutex> lk;
    SocketState* s = Lock(h, lk);
    if (!s || !port.Valid())
        return false;
    if (s->kind == Kind::Stream && s->acceptOv)
        return false; // its accept has not completed yet
    if (s->fd >= 0 && s->port != &port) {
        if (s->inEpoll && s->port)
            epoll_ctl(s->port->EpollFd(), EPOLL_CTL_DEL, s->fd, nullptr);
        s->inEpoll = false;
        epoll_event ev{};
        ev.events = s->kind == Kind::Listener ? (EPOLLIN | EPOLLET) : (EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET);
        ev.data.u64 = h;
        if (epoll_ctl(port.EpollFd(), EPOLL_CTL_ADD, s->fd, &ev) != 0)
            return false;
        s->inEpoll = true;
        if (s->kind == Kind::Stream)
            s->readable = s->writable = true; // unknown: try at once
    }
    s->port = &port;
    s->key = key;
    return true;
}

bool PostAccept(SocketHandle lh, SocketHandle ah, Overlapped* ov, uint8_t* buffer, uint32_t recvLen)
{
    if (lh == ah || !ov)
        return false;
    std::unique_lock<std::mutex> alk;
    SocketState* l = LockListener(lh, alk);
    if (!l || !l->port)
        return false;
    {
        std::unique_lock<std::mutex> lk;
        SocketState* a = Lock(ah, lk);
        if (!a || a->kind != Kind::Fresh || a->fd >= 0 || a->acceptOv)
            return false;
        ov->bytes = 0;
        ov->error = 0;
        ov->data = buffer;
        ov->length = recvLen;
        ov->done = 0;
        a->listener = lh;
        a->acceptOv = ov;
        a->port = l->port;
        a->key = l->key;
    }
    l->accepts.push_back(ah);
    TryAccept(l, lh);
    return true;
}

bool PostRecv(SocketHandle h, Overlapped* ov, uint8_t* buffer, uint32_t length)
{
    std::unique_lock<std::mutex> lk;
    SocketState* s = Lock(h, lk);
    if (!s || s->kind != Kind::Stream || s->fd < 0 || s->recvOv || s->acceptOv || !ov || !s->port)
        return false;
    ov->bytes = 0;
    ov->error = 0;
    ov->data = buffer;
    ov->length = length;
    ov->done = 0;
    s->recvOv = ov;
    if (s->readable)
        DoRead(s, s->recvOv);
    return true;
}

bool PostSend(SocketHandle h, Overlapped* ov, const uint8_t* bytes, uint32_t length)
{
    std::unique_lock<std::mutex> lk;
    SocketState* s = Lock(h, lk);
    if (!s || s->kind != Kind::Stream || s->fd < 0 || !ov || !s->port || (length > 0 && !bytes))
        return false;
    ov->bytes = 0;
    ov->error = 0;
    ov->data = const_cast<uint8_t*>(bytes);
    ov->length = length;
    ov->done = 0;
    ov->nextOp = nullptr;
    if (s->outError) {
        Finish(s->port, s->key, ov, 0, s->outError);
        return true;
    }
    QueueOutput(s, bytes, length);
    if (s->outError) {
        Finish(s->port, s->key, ov, 0, s->outError);
        return true;
    }
    ov->mark = s->outQueued;
    if (s->sendTail)
        s->sendTail->nextOp = ov;
    else
        s->sendHead = ov;
    s->sendTail = ov;
    CompleteWrittenSends(s);
    return true;
}

bool QueueSend(SocketHandle h, const uint8_t* bytes, uint32_t length, size_t backlogLimit)
{
    std::unique_lock<std::mutex> lk;
    SocketState* s = Lock(h, lk);
    if (!s || s->kind != Kind::Stream || s->fd < 0 || s->outError || (length > 0 && !bytes))
        return false;
    if (s->OutPending() + length > backlogLimit)
        return false;
    QueueOutput(s, bytes, length, backlogLimit);
    return s->outError == 0;
}

size_t QueuedSendBytes(SocketHandle h)
{
    std::unique_lock<std::mutex> lk;
    SocketState* s = Lock(h, lk);
    return s ? s->OutPending() : 0;
}

bool SetLingerZero(SocketHandle h)
{
    std::unique_lock<std::mutex> lk;
    SocketState* s = Lock(h, lk);
    if (!s || s->fd < 0)
        return false;
    linger lg{1, 0};
    return setsockopt(s->fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) == 0;
}

bool SetSendBufferBytes(SocketHandle h, int bytes)
{
    std::unique_lock<std::mutex> lk;
    SocketState* s = Lock(h, lk);
    if (!s || s->fd < 0 || bytes <= 0)
        return false;
    return setsockopt(s->fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

uint32_t ConnectTimeSeconds(SocketHandle h)
{
    std::unique_lock<std::mutex> lk;
    SocketState* s = Lock(h, lk);
    if (!s || !s->connected || !s->port)
        return 0xFFFFFFFFu;
    const uint64_t now = s->port->Clock().NowMs();
    const uint64_t secs = now > s->connectedAtMs ? (now - s->connectedAtMs) / 1000 : 0;
    return secs >= 0xFFFFFFFFu ? 0xFFFFFFFEu : uint32_t(secs);
}

bool SelectAcceptEvent(SocketHandle lh, NetEvent* event)
{
    std::unique_lock<std::mutex> alk;
    SocketState* l = LockListener(lh, alk);
    if (!l)
        return false;
    l->acceptEvent = event;
    if (event && l->accepts.empty() && BacklogWaiting(l->fd))
        SignalAccept(l);
    return true;
}

bool TakeAcceptSignal(SocketHandle lh)
{
    std::unique_lock<std::mutex> alk;
    SocketState* l = LockListener(lh, alk);
    if (!l)
        return false;
    bool r = l->acceptSignal;
    l->acceptSignal = false;
    return r;
}

size_t WaitingAccepts(SocketHandle lh)
{
    std::unique_lock<std::mutex> alk;
    SocketState* l = LockListener(lh, alk);
    return l ? l->accepts.size() : 0;
}

void RetryAccept(SocketHandle lh)
{
    std::unique_lock<std::mutex> alk;
    SocketState* l = LockListener(lh, alk);
    if (!l || !l->starved)
        return;
    l->starved = false;
    SocketHandle expect = lh;
    gStarvedListener.compare_exchange_strong(expect, kInvalidSocket);
    TryAccept(l, lh);
}

} // namespace platform::net

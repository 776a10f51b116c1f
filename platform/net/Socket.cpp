// Stream sockets: receives, sends, the output buffer, options, events and closing. The
// accept side of listen sockets is in Accept.cpp, the slots in SocketTable.cpp.
//
// Output: each socket has one OutputBuffer. A send from any thread appends its bytes
// whole under the socket's lock and writes what the system takes at once; the rest goes
// out from the socket's writable events. So bytes leave in the order they were handed
// over, whatever thread handed them, and nobody waits for a slow peer.
#include "platform/net/Socket.h"

#include "platform/net/SocketInternal.h"
#include "platform/net/SocketTable.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::net {

using detail::Kind;
using detail::SocketLock;
using detail::SocketState;

namespace detail {

namespace {

// Writes to a socket's descriptor while the system takes bytes; learns when it is full.
class SocketWriter {
public:
    explicit SocketWriter(SocketState& s) REQUIRES(s.mu) : fd_(s.fd), writable_(s.writable) {}

    size_t operator()(const uint8_t* p, size_t n, int& error)
    {
        size_t done = 0;
        while (done < n && writable_) {
            const ssize_t w = send(fd_, p + done, n - done, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (w >= 0) {
                done += size_t(w);
                continue;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                writable_ = false;
            else
                error = errno;
            break;
        }
        return done;
    }

private:
    int fd_;
    bool& writable_;   // the socket's, under its lock for the writer's whole life
};

// Completes the posted sends whose bytes have all been written.
void CompleteWrittenSends(SocketState& s) REQUIRES(s.mu)
{
    while (Overlapped* ov = s.output.TakeWritten())
        Finish(s.port, s.key, ov, ov->length, 0);
}

// Hands the output buffer to the system while it takes bytes.
void FlushSends(SocketState& s) REQUIRES(s.mu)
{
    SocketWriter write(s);
    s.output.Flush(write);
    if (s.output.Error() != 0) {
        FailSends(s, s.output.Error());
        return;
    }
    CompleteWrittenSends(s);
}

} // namespace

void DoRead(SocketState& s, Overlapped*& pending)
{
    Overlapped* ov = pending;
    for (;;) {
        ssize_t n = recv(s.fd, ov->data, ov->length, MSG_DONTWAIT);
        if (n >= 0) {
            if (uint32_t(n) < ov->length && n > 0)
                s.readable = false; // drained; the next arrival raises an edge
            pending = nullptr;
            Finish(s.port, s.key, ov, uint32_t(n), 0);
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            s.readable = false;
            return;
        }
        pending = nullptr;
        Finish(s.port, s.key, ov, 0, errno);
        return;
    }
}

void FailSends(SocketState& s, int error)
{
    while (Overlapped* ov = s.output.TakePosted())
        Finish(s.port, s.key, ov, 0, error);
    s.output.DropWaiting();
}

void HandleSocketEvent(CompletionPort& port, uint64_t h, uint32_t events)
{
    SocketState& s = Slot(h);
    {
        SocketLock lk(s, h);
        if (!lk.Live() || s.port != &port || s.kind == Kind::Fresh)
            return;
        if (s.kind == Kind::Stream) {
            if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))
                s.readable = true;
            if (events & (EPOLLOUT | EPOLLHUP | EPOLLERR))
                s.writable = true;
            if (s.readable) {
                if (s.acceptOv)
                    DoRead(s, s.acceptOv);
                else if (s.recvOv && !s.recvHeld)
                    DoRead(s, s.recvOv);
            }
            if (s.writable && (s.output.Waiting() > 0 || s.output.HasPosted()))
                FlushSends(s);
            return;
        }
    }
    // A listen socket: connections wait for the posted accepts.
    SocketLock alk(s, h, SocketLock::AcceptSide{});
    if (alk.Live() && ViewOf(s).port == &port)
        TryAccept(s, h);
}

} // namespace detail

SocketHandle CreateSocket()
{
    return detail::AllocSocket();
}

namespace detail {

bool CloseLocked(SocketState& s)
{
    s.closed = true;
    if (Overlapped* ov = s.acceptOv) {
        s.acceptOv = nullptr;
        Finish(s.port, s.key, ov, 0, kErrorAborted);
    }
    if (Overlapped* ov = s.recvOv) {
        s.recvOv = nullptr;
        Finish(s.port, s.key, ov, 0, kErrorAborted);
    }
    FailSends(s, kErrorAborted);
    s.output.Release();
    const bool hadFd = s.fd >= 0;
    ++s.gen;
    if (hadFd)
        close(s.fd);   // a socket given up: a failed close leaves nothing to do
    s.fd = -1;
    s.live = false;
    return hadFd;
}

void RetryStarved()
{
    const SocketHandle starved = gStarvedListener.load(std::memory_order_acquire);
    if (starved != kInvalidSocket)
        RetryAccept(starved);
}

} // namespace detail

void CloseSocket(SocketHandle h)
{
    if (h == kInvalidSocket)
        return; // the common case of a socket closed before: no slot lock for it
    SocketState& s = detail::Slot(h);
    bool listener;
    SocketHandle lh;
    {
        SocketLock lk(s, h);
        if (!lk.Live())
            return;
        listener = s.kind == Kind::Listener;
        lh = (s.acceptOv && s.fd < 0) ? s.listener : kInvalidSocket;
    }
    if (listener) {
        detail::CloseListener(s, h);
        return;
    }
    bool closedFd;
    if (lh != kInvalidSocket) {
        // An accept still in a listen socket's queue leaves the queue with the close.
        SocketState& l = detail::Slot(lh);
        MutexLock accepting(l.acceptMu);
        SocketLock lk(s, h);
        if (!lk.Live())
            return;
        if (s.acceptOv && s.fd < 0 && s.listener == lh)
            detail::ForgetAccept(l, h);
        closedFd = detail::CloseLocked(s);
    } else {
        SocketLock lk(s, h);
        if (!lk.Live())
            return;
        closedFd = detail::CloseLocked(s);
    }
    detail::ReleaseSlot(h);
    if (closedFd)
        detail::RetryStarved();   // a descriptor came free
}

int Bind(SocketHandle h, uint16_t port)
{
    SocketState& s = detail::Slot(h);
    MutexLock accepting(s.acceptMu);   // a listen socket's descriptor changes under both locks
    SocketLock lk(s, h);
    if (!lk.Live() || s.kind != Kind::Fresh || s.fd >= 0)
        return EINVAL;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        const int e = errno;
        close(fd);
        return e;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const int e = errno;
        close(fd);
        return e;
    }
    s.fd = fd;
    s.kind = Kind::Listener;
    return 0;
}

int Listen(SocketHandle h, int backlog)
{
    SocketState& s = detail::Slot(h);
    SocketLock lk(s, h);
    if (!lk.Live() || s.kind != Kind::Listener)
        return EINVAL;
    return listen(s.fd, backlog) == 0 ? 0 : errno;
}

uint16_t LocalPort(SocketHandle h)
{
    SocketState& s = detail::Slot(h);
    SocketLock lk(s, h);
    if (!lk.Live() || s.fd < 0)
        return 0;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(s.fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return 0;
    return ntohs(addr.sin_port);
}

bool Associate(CompletionPort& port, SocketHandle h, uintptr_t key)
{
    SocketState& s = detail::Slot(h);
    MutexLock accepting(s.acceptMu);   // a listen socket's port changes under both locks
    SocketLock lk(s, h);
    if (!lk.Live() || !port.Valid())
        return false;
    if (s.kind == Kind::Stream && s.acceptOv)
        return false; // its accept has not completed yet
    if (s.fd >= 0 && s.port != &port) {
        // Should the old port keep it, its events there are ignored: the socket has left it.
        if (s.inEpoll && s.port)
            (void)epoll_ctl(s.port->EpollFd(), EPOLL_CTL_DEL, s.fd, nullptr);
        s.inEpoll = false;
        epoll_event ev{};
        ev.events = s.kind == Kind::Listener ? (EPOLLIN | EPOLLET) : (EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET);
        ev.data.u64 = h;
        if (epoll_ctl(port.EpollFd(), EPOLL_CTL_ADD, s.fd, &ev) != 0)
            return false;
        s.inEpoll = true;
        if (s.kind == Kind::Stream)
            s.readable = s.writable = true; // unknown: try at once
    }
    s.port = &port;
    s.key = key;
    return true;
}

bool PostRecv(SocketHandle h, Overlapped* ov, uint8_t* buffer, uint32_t length)
{
    SocketState& s = detail::Slot(h);
    SocketLock lk(s, h);
    if (!lk.Live() || s.kind != Kind::Stream || s.fd < 0 || s.recvOv || s.acceptOv || !ov || !s.port)
        return false;
    ov->bytes = 0;
    ov->error = 0;
    ov->data = buffer;
    ov->length = length;
    ov->done = 0;
    s.recvOv = ov;
    if (s.readable && !s.recvHeld)
        detail::DoRead(s, s.recvOv);
    return true;
}

void HoldReceives(SocketHandle h)
{
    SocketState& s = detail::Slot(h);
    SocketLock lk(s, h);
    if (lk.Live())
        s.recvHeld = true;
}

void ResumeReceives(SocketHandle h)
{
    SocketState& s = detail::Slot(h);
    SocketLock lk(s, h);
    if (!lk.Live() || !s.recvHeld)
        return;
    s.recvHeld = false;
    if (s.recvOv && s.readable && s.kind == Kind::Stream && s.fd >= 0)
        detail::DoRead(s, s.recvOv);
}

bool PostSend(SocketHandle h, Overlapped* ov, const uint8_t* bytes, uint32_t length)
{
    SocketState& s = detail::Slot(h);
    SocketLock lk(s, h);
    if (!lk.Live() || s.kind != Kind::Stream || s.fd < 0 || !ov || !s.port || (length > 0 && !bytes))
        return false;
    ov->bytes = 0;
    ov->error = 0;
    ov->data = const_cast<uint8_t*>(bytes);
    ov->length = length;
    ov->done = 0;
    ov->nextOp = nullptr;
    detail::SocketWriter write(s);
    if (s.output.Error() == 0 && !s.output.Append(bytes, length, OutputBuffer::kUnbounded, write)) {
        if (s.output.Error() == 0)
            return false; // no room for the bytes: nothing was taken
        detail::FailSends(s, s.output.Error());
    }
    if (s.output.Error() != 0) {
        detail::Finish(s.port, s.key, ov, 0, s.output.Error());
        return true;
    }
    s.output.AddPosted(ov);
    detail::CompleteWrittenSends(s);
    return true;
}

bool QueueSend(SocketHandle h, const uint8_t* bytes, uint32_t length, size_t backlogLimit)
{
    SocketState& s = detail::Slot(h);
    SocketLock lk(s, h);
    if (!lk.Live() || s.kind != Kind::Stream || s.fd < 0 || s.output.Error() != 0 || (length > 0 && !bytes))
        return false;
    detail::SocketWriter write(s);
    if (s.output.Append(bytes, length, backlogLimit, write))
        return true;
    if (s.output.Error() != 0)
        detail::FailSends(s, s.output.Error());
    return false;
}

size_t QueuedSendBytes(SocketHandle h)
{
    SocketState& s = detail::Slot(h);
    SocketLock lk(s, h);
    return lk.Live() ? s.output.Waiting() : 0;
}

bool SetLingerZero(SocketHandle h)
{
    SocketState& s = detail::Slot(h);
    SocketLock lk(s, h);
    if (!lk.Live() || s.fd < 0)
        return false;
    linger lg{1, 0};
    return setsockopt(s.fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) == 0;
}

bool SetSendBufferBytes(SocketHandle h, int bytes)
{
    SocketState& s = detail::Slot(h);
    SocketLock lk(s, h);
    if (!lk.Live() || s.fd < 0 || bytes <= 0)
        return false;
    return setsockopt(s.fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

uint32_t ConnectTimeSeconds(SocketHandle h)
{
    SocketState& s = detail::Slot(h);
    SocketLock lk(s, h);
    if (!lk.Live() || !s.connected || !s.port)
        return kNotConnected;
    const uint64_t now = s.port->Clock().NowMs();
    const uint64_t secs = now > s.connectedAtMs ? (now - s.connectedAtMs) / 1000 : 0;
    return secs >= kNotConnected ? kNotConnected - 1 : uint32_t(secs);
}

} // namespace platform::net

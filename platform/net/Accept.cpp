// The accept side of listen sockets: posted accepts that wait in the listener's queue
// until a connection arrives and then for its first bytes, the event that tells the listen
// thread a connection waits with no accept to take it, the back-off once the process has
// run out of descriptors, and the close of a listen socket, which ends its accepts.
#include "platform/net/Socket.h"

#include "platform/net/SocketTable.h"

#include <cerrno>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>

namespace platform::net {

using detail::Kind;
using detail::SocketLock;
using detail::SocketState;

namespace detail {

namespace {

// The list of accepts that wait for their first read is pruned of those that have
// completed each time its length reaches a power of two from this length on.
constexpr size_t kPruneConnectingFrom = 256;

void SignalAccept(SocketState& l) REQUIRES(l.acceptMu)
{
    l.acceptSignal = true;
    if (l.acceptEvent)
        l.acceptEvent->Set();
}

bool BacklogWaiting(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// Keeps the accept sockets that wait for their first read, so that closing the listen
// socket ends their accepts too. No socket lock held.
void RememberConnecting(SocketState& l, SocketHandle lh, SocketHandle ah) REQUIRES(l.acceptMu)
{
    auto& v = l.connecting;
    if (v.size() >= kPruneConnectingFrom && (v.size() & (v.size() - 1)) == 0) {
        size_t w = 0;
        for (size_t i = 0; i < v.size(); ++i)
            if (StillConnecting(v[i], lh))
                v[w++] = v[i];
        v.resize(w);
    }
    v.push_back(ah);
}

// Hands the new connection `fd` to the posted accept `ah` and reads its first bytes if
// they are in; true when the accept still waits for them.
bool StartAccepted(SocketHandle ah, int fd, const ListenerView& view)
{
    // A queued accept is live: its close takes it out of the queue first.
    SocketState& a = Slot(ah);
    MutexLock g(a.mu);
    a.fd = fd;
    a.kind = Kind::Stream;
    a.connected = true;
    a.connectedAtMs = view.port->Clock().NowMs();
    a.readable = true;
    a.writable = true;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.u64 = ah;
    if (epoll_ctl(view.port->EpollFd(), EPOLL_CTL_ADD, fd, &ev) != 0) {
        // The accept fails; closing its socket then closes the descriptor.
        Overlapped* ov = a.acceptOv;
        a.acceptOv = nullptr;
        Finish(a.port, a.key, ov, 0, errno);
        return false;
    }
    a.inEpoll = true;
    DoRead(a, a.acceptOv);
    return a.acceptOv != nullptr;
}

} // namespace

bool StillConnecting(SocketHandle ah, SocketHandle lh)
{
    SocketState& a = Slot(ah);
    SocketLock lk(a, ah);
    return lk.Live() && a.acceptOv && a.listener == lh;
}

void TryAccept(SocketState& l, SocketHandle lh)
{
    const ListenerView view = ViewOf(l);
    while (!l.accepts.empty()) {
        int fd = accept4(view.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: the connection stays in the backlog; the next
                // close, posted accept or retry tries again.
                l.starved = true;
                gStarvedListener.store(lh, std::memory_order_release);
            }
            return;
        }
        l.starved = false;
        const SocketHandle ah = l.accepts.front();
        l.accepts.erase(l.accepts.begin());
        // The accept socket's lock is let go first: the list is pruned one socket lock at
        // a time, and the slot just used may be listed under an older generation.
        if (StartAccepted(ah, fd, view))
            RememberConnecting(l, lh, ah);
    }
    if (BacklogWaiting(view.fd))
        SignalAccept(l);
}

void ForgetAccept(SocketState& l, SocketHandle ah)
{
    for (auto it = l.accepts.begin(); it != l.accepts.end(); ++it)
        if (*it == ah) {
            l.accepts.erase(it);
            return;
        }
}

void CloseListener(SocketState& l, SocketHandle lh)
{
    std::vector<SocketHandle> connecting;
    bool closedFd;
    {
        MutexLock accepting(l.acceptMu);
        std::vector<SocketHandle> queued;
        {
            SocketLock lk(l, lh);
            if (!lk.Live())
                return;
            queued.swap(l.accepts);
            connecting.swap(l.connecting);
            l.acceptEvent = nullptr;
            SocketHandle expect = lh;
            gStarvedListener.compare_exchange_strong(expect, kInvalidSocket);
            closedFd = CloseLocked(l);
        }
        // The queued accepts end with it, one socket lock at a time.
        for (SocketHandle ah : queued) {
            SocketState& a = Slot(ah);
            SocketLock lk(a, ah);
            if (lk.Live() && a.acceptOv && a.fd < 0 && a.listener == lh) {
                Overlapped* ov = a.acceptOv;
                a.acceptOv = nullptr;
                a.listener = kInvalidSocket;
                Finish(a.port, a.key, ov, 0, kErrorAborted);
            }
        }
    }
    ReleaseSlot(lh);
    // Accepts that had a connection but no first read yet end with the listen socket.
    for (SocketHandle ah : connecting)
        if (StillConnecting(ah, lh))
            CloseSocket(ah);
    if (closedFd)
        RetryStarved();
}

} // namespace detail

bool PostAccept(SocketHandle lh, SocketHandle ah, Overlapped* ov, uint8_t* buffer, uint32_t recvLen)
{
    if (lh == ah || !ov)
        return false;
    SocketState& l = detail::Slot(lh);
    SocketLock accepting(l, lh, SocketLock::AcceptSide{});
    if (!accepting.Live())
        return false;
    const detail::ListenerView view = detail::ViewOf(l);
    if (!view.port)
        return false;
    {
        SocketState& a = detail::Slot(ah);
        SocketLock lk(a, ah);
        if (!lk.Live() || a.kind != Kind::Fresh || a.fd >= 0 || a.acceptOv)
            return false;
        ov->bytes = 0;
        ov->error = 0;
        ov->data = buffer;
        ov->length = recvLen;
        ov->done = 0;
        a.listener = lh;
        a.acceptOv = ov;
        a.port = view.port;
        a.key = view.key;
    }
    l.accepts.push_back(ah);
    detail::TryAccept(l, lh);
    return true;
}

bool SelectAcceptEvent(SocketHandle lh, NetEvent* event)
{
    SocketState& l = detail::Slot(lh);
    SocketLock accepting(l, lh, SocketLock::AcceptSide{});
    if (!accepting.Live())
        return false;
    l.acceptEvent = event;
    if (event && l.accepts.empty() && detail::BacklogWaiting(detail::ViewOf(l).fd))
        detail::SignalAccept(l);
    return true;
}

bool TakeAcceptSignal(SocketHandle lh)
{
    SocketState& l = detail::Slot(lh);
    SocketLock accepting(l, lh, SocketLock::AcceptSide{});
    if (!accepting.Live())
        return false;
    const bool signalled = l.acceptSignal;
    l.acceptSignal = false;
    return signalled;
}

size_t WaitingAccepts(SocketHandle lh)
{
    SocketState& l = detail::Slot(lh);
    SocketLock accepting(l, lh, SocketLock::AcceptSide{});
    return accepting.Live() ? l.accepts.size() : 0;
}

void RetryAccept(SocketHandle lh)
{
    SocketState& l = detail::Slot(lh);
    SocketLock accepting(l, lh, SocketLock::AcceptSide{});
    if (!accepting.Live() || !l.starved)
        return;
    l.starved = false;
    SocketHandle expect = lh;
    detail::gStarvedListener.compare_exchange_strong(expect, kInvalidSocket);
    detail::TryAccept(l, lh);
}

} // namespace platform::net

/*
 * Tracks one connection's posted operations, puts its completed reads back in order and decides
 * who returns the record. Posting raises the pending counts, CountCompletion lowers them, and
 * FinishDispatch balances a dispatch opened by BeginDispatch or CountCompletion. Counts and flags
 * change under one lock, so at most one caller is told to return a closed record.
 */
#include "linkservice/ConnectionContext.h"

#include "platform/net/Socket.h"

namespace quaylink {

namespace net = platform::net;
using platform::MutexLock;

void ConnectionContext::Clear()
{
    {
        MutexLock g(lock);
        socket = net::kInvalidSocket;
        closing = false;
        pendingReceives = pendingSends = dispatching = 0;
        released = false;
        nextReadSequence = 0;
        heldReads = nullptr;
    }
    socketNumber = 0;
    socketHandle = net::kInvalidSocket;
    // Starts level with nextReadSequence, so the first receive posted is also the first due.
    nextReadToDeliver.store(0);
    // The stream buffer is read only between the two positions, so its old bytes are
    // never seen; it is released when the record goes back to the pool.
    streamReadPos = streamWritePos = 0;
    next = prev = nullptr;
    list = nullptr;
    registered = false;
    registeredKey = 0;
}

int ConnectionContext::PostReceive(IoBuffer* b)
{
    b->operation = IoReceive;
    MutexLock g(lock);
    // Numbered before posting, but the counter moves only on success: a refused post leaves no gap
    // for in-order delivery to wait on. The lock keeps CountCompletion from lowering
    // pendingReceives before it is raised.
    b->sequence = nextReadSequence;
    if (socket == net::kInvalidSocket || !net::PostRecv(socket, &b->overlapped, b->data, uint32_t(b->length)))
        return 0;
    ++pendingReceives;
    ++nextReadSequence;
    return 1;
}

int ConnectionContext::PostSendRequest(IoBuffer* b)
{
    b->operation = IoSend;
    MutexLock g(lock);
    ++pendingSends;
    if (socket == net::kInvalidSocket || !net::PostSend(socket, &b->overlapped, b->data, uint32_t(b->length))) {
        --pendingSends;
        return 0;
    }
    return 1;
}

IoBuffer* ConnectionContext::NextInOrderRead(IoBuffer* b)
{
    MutexLock g(lock);
    const uint32_t expected = nextReadToDeliver.load();
    if (b) {
        if (b->sequence == expected)
            return b;
        IoBuffer** p = &heldReads;
        // With 5 expected and 7 held, 6 is linked before 7 and null returned. 5 is then handed
        // straight back, and a call with null fetches 6 once the caller's side has advanced
        // nextReadToDeliver.
        while (*p && (*p)->sequence <= b->sequence)
            p = &(*p)->next;
        b->next = *p;
        *p = b;
    }
    if (heldReads && heldReads->sequence == expected) {
        IoBuffer* r = heldReads;
        heldReads = r->next;
        r->next = nullptr;
        return r;
    }
    return nullptr;
}

bool ConnectionContext::CountCompletion(uint32_t operation, bool& release)
{
    MutexLock g(lock);
    if (operation == IoReceive)
        --pendingReceives;
    else if (operation == IoSend)
        --pendingSends;
    release = false;
    if (!closing) {
        ++dispatching;
        return false;
    }
    // Closed with one receive and one send pending and no dispatch running, the first completion
    // leaves release false and the second sets it.
    if (!released && pendingReceives == 0 && pendingSends == 0 && dispatching == 0)
        release = released = true;
    return true;
}

void ConnectionContext::BeginDispatch()
{
    MutexLock g(lock);
    ++dispatching;
}

bool ConnectionContext::FinishDispatch()
{
    MutexLock g(lock);
    --dispatching;
    if (closing && !released && pendingReceives == 0 && pendingSends == 0 && dispatching == 0) {
        released = true;
        return true;
    }
    return false;
}

void ConnectionContext::CloseSocket()
{
    MutexLock g(lock);
    // Closing under the lock keeps a concurrent post from using a handle already closed.
    if (socket != net::kInvalidSocket) {
        net::CloseSocket(socket);
        socket = net::kInvalidSocket;
    }
    closing = true;
}

SocketHandle ConnectionContext::Socket()
{
    MutexLock g(lock);
    return socket;
}

SocketHandle ConnectionContext::TakeSocket(IoBuffer*& held)
{
    MutexLock g(lock);
    const SocketHandle s = socket;
    socket = net::kInvalidSocket;
    held = heldReads;
    heldReads = nullptr;
    return s;
}

} // namespace quaylink

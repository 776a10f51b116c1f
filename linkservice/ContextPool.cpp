/*
 * Hands out connection records from a free list and takes them back stripped of socket, held reads
 * and stream buffer.
 */
#include "linkservice/ContextPool.h"

#include "platform/net/Socket.h"

#include <cstdlib>
#include <new>

namespace quaylink {

ConnectionContext* ContextPool::TakeConnectionContext(SocketHandle s)
{
    ConnectionContext* c = free_.Pop();
    if (!c) {
        void* room = std::calloc(1, sizeof(ConnectionContext));
        if (!room)
            return nullptr;
        // Constructed in calloc memory, so DeleteContext has to pair the destructor with free.
        c = new (room) ConnectionContext;
    }
    c->Clear();
    {
        platform::MutexLock g(c->lock);
        c->socket = s;
    }
    c->socketNumber = platform::net::SocketNumber(s);
    c->socketHandle = s;
    return c;
}

void ContextPool::ReturnConnectionContext(ConnectionContext* c)
{
    IoBuffer* held;
    const SocketHandle s = c->TakeSocket(held);
    // Clear leaves the stream alone, so it is released here; the null keeps the destructor from
    // freeing it again.
    std::free(c->stream);
    c->stream = nullptr;
    platform::net::CloseSocket(s);
    while (held) {
        // Read first, as ReturnIoBuffer zeroes the header or frees the buffer.
        IoBuffer* n = held->next;
        buffers_.ReturnIoBuffer(held);
        held = n;
    }
    c->Clear();
    if (!free_.PushIfAtMost(c, size_t(maxFree_.load())))
        DeleteContext(c);
}

void ContextPool::DeleteContext(ConnectionContext* c)
{
    c->~ConnectionContext();
    std::free(c);
}

void ContextPool::FreeContextPool()
{
    free_.Drain([](ConnectionContext* c) { DeleteContext(c); });
}

} // namespace quaylink

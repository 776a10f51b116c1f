// The free connection records: a record is taken from the pool or made zero-filled, and
// goes back cleared while the pool holds no more than its maximum; its lock is kept across
// reuse. Every function is thread safe.
#pragma once

#include "linkservice/BufferPool.h"
#include "linkservice/ConnectionContext.h"
#include "linkservice/LockedList.h"
#include "linkservice/LockOrder.h"

#include <atomic>

namespace quaylink {

class ContextPool {
public:
    explicit ContextPool(BufferPool& buffers) : buffers_(buffers) {}
    ~ContextPool() { FreeContextPool(); }
    ContextPool(const ContextPool&) = delete;
    ContextPool& operator=(const ContextPool&) = delete;

    // Records kept when they come back: at most maxFree + 1.
    void SetMaxFree(int maxFree) { maxFree_.store(maxFree < 0 ? 0 : maxFree); }
    // A cleared record for the connection of socket `s`; null when no memory is left.
    ConnectionContext* TakeConnectionContext(SocketHandle s);
    // Closes the record's socket if still open, returns its held reads to the buffer pool
    // and pools or releases it. Nothing else may name the record any more.
    void ReturnConnectionContext(ConnectionContext* c);
    // Releases every pooled record.
    void FreeContextPool();

private:
    static void DeleteContext(ConnectionContext* c);

    BufferPool& buffers_;
    LockedList<ConnectionContext> free_{lockorder::kContextPool};
    std::atomic<int> maxFree_{100};
};

} // namespace quaylink

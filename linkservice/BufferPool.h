// The free I/O buffers: a buffer is taken from the pool or made zero-filled, and goes
// back zero-filled while the pool holds no more than its maximum; so steady traffic
// allocates nothing. Every function is thread safe.
#pragma once

#include "linkservice/IoBuffer.h"
#include "linkservice/LockedList.h"
#include "linkservice/LockOrder.h"

#include <atomic>
#include <cstddef>

namespace quaylink {

class BufferPool {
public:
    BufferPool() = default;
    ~BufferPool() { FreeIoBufferPool(); }
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    // Buffers kept when they come back: at most maxFree + 1.
    void SetMaxFree(int maxFree) { maxFree_.store(maxFree < 0 ? 0 : maxFree); }
    // A buffer for an operation of n bytes (its data pointer and length set); null when n
    // is above kIoBufferSize or no memory is left.
    IoBuffer* TakeIoBuffer(int n);
    // Pools the buffer, or releases it when the pool is full. Null is ignored.
    void ReturnIoBuffer(IoBuffer* b);
    // Releases every pooled buffer.
    void FreeIoBufferPool();
    // Buffers taken and not returned yet.
    size_t InUse() const { return size_t(inUse_.load()); }

private:
    LockedList<IoBuffer> free_{lockorder::kBufferPool};
    std::atomic<long> inUse_{0};
    std::atomic<int> maxFree_{200};
};

} // namespace quaylink

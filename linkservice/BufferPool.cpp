/*
 * Recycles fixed-size I/O buffers through a free list, falling back to calloc when it is empty,
 * and counts the ones handed out.
 */
#include "linkservice/BufferPool.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace quaylink {

IoBuffer* BufferPool::TakeIoBuffer(int n)
{
    // Zero is accepted; an oversized or negative n is refused before the pool or the count is
    // touched.
    if (n > kIoBufferSize || n < 0)
        return nullptr;
    IoBuffer* b = free_.Pop();
    if (!b) {
        b = static_cast<IoBuffer*>(std::calloc(1, sizeof(IoBuffer)));
        if (!b)
            return nullptr;
    }
    b->acceptSocket = platform::net::kInvalidSocket;
    b->data = b->area;
    b->length = n;
    inUse_.fetch_add(1, std::memory_order_relaxed);
    return b;
}

void BufferPool::ReturnIoBuffer(IoBuffer* b)
{
    if (!b)
        return;
    inUse_.fetch_sub(1, std::memory_order_relaxed);
    // Pooled buffers are all zero; only the header and the bytes an operation may have
    // written need clearing again.
    const int32_t used = b->length < 0 ? 0 : (b->length > kIoBufferSize ? kIoBufferSize : b->length);
    // This wipes length too, so used is computed first. Holders must not shrink length below what
    // was written, or stale bytes reach the next taker.
    std::memset(static_cast<void*>(b), 0, offsetof(IoBuffer, area));
    std::memset(b->area, 0, size_t(used));
    if (!free_.PushIfAtMost(b, size_t(maxFree_.load())))
        std::free(b);
}

void BufferPool::FreeIoBufferPool()
{
    free_.Drain([](IoBuffer* b) { std::free(b); });
}

} // namespace quaylink

/*
 * Passes device reads through a bounded queue, each access under one lock; when it is full the new
 * read is dropped and the older ones stay.
 */
#include "linkservice/DataQueue.h"

#include "linkservice/Limits.h"

#include <cstring>

namespace quaylink {

using platform::MutexLock;

void DataQueue::Append(uint32_t key, uint32_t time, const uint8_t* bytes, int n)
{
    if (n > kMaxRecordBytes || n < 0)
        return;
    MutexLock q(dataQueueLock_);
    if (queue_.Size() <= kQueueCap)
        queue_.Push(key, time, bytes, n);
}

int DataQueue::GetNextData(DataRecord* out)
{
    if (out == nullptr)
        return 0;
    {
        MutexLock q(dataQueueLock_);
        if (!queue_.Pop(*out))
            return 0;
    }
    // Works on the caller's copy only, so it can run after the lock is released.
    RecordQueue::ClearTail(*out);
    return 1;
}

size_t DataQueue::Size()
{
    MutexLock q(dataQueueLock_);
    return queue_.Size();
}

void DataQueue::Clear()
{
    MutexLock q(dataQueueLock_);
    queue_.Clear();
}

} // namespace quaylink

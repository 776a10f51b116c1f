// DataQueue: the records of the reads that devices sent, oldest first, under
// DataQueueLock. A read is queued while the queue holds at most kQueueCap records, so it
// holds at most kQueueCap + 1. Every function is thread safe.
#pragma once

#include "linkservice/Quaylink.h"
#include "linkservice/RecordQueue.h"
#include "platform/sys/Mutex.h"

#include <cstddef>
#include <cstdint>

namespace quaylink {

class DataQueue {
public:
    // Queues {key, time, the n bytes} unless the queue is full or the read is longer than
    // a record holds (then it is dropped whole).
    void Append(uint32_t key, uint32_t time, const uint8_t* bytes, int n) EXCLUDES(dataQueueLock_);
    // Copies the oldest record out whole and removes it; 0 when the queue is empty.
    int GetNextData(DataRecord* out) EXCLUDES(dataQueueLock_);
    size_t Size() EXCLUDES(dataQueueLock_);
    void Clear() EXCLUDES(dataQueueLock_);

private:
    friend class CIOCPServer;   // names the lock in its own lock order
    platform::Mutex dataQueueLock_;   // DataQueueLock
    RecordQueue queue_ GUARDED_BY(dataQueueLock_);
};

} // namespace quaylink

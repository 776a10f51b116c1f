// DataQueue: the records of the reads that devices sent, oldest first, under
// DataQueueLock. A read is queued while the queue holds at most kQueueCap records, so it
// holds at most kQueueCap + 1. Each connection has a fair share of it (ConnectionShares):
// one that has kConnectionShare records waiting has its receives held until the receive
// side has taken them below half of that. Every function is thread safe.
#pragma once

#include "linkservice/ConnectionShares.h"
#include "linkservice/Quaylink.h"
#include "linkservice/RecordQueue.h"
#include "platform/net/CompletionPort.h"
#include "platform/sys/Mutex.h"
#include "linkservice/LockOrder.h"

#include <cstddef>
#include <cstdint>

namespace quaylink {

class DataQueue {
public:
    // Queues {key, time, the n bytes}, read from the connection of socket `source`, unless
    // the queue is full or the read is longer than a record holds (then it is dropped
    // whole). When the connection reaches its share, its receives are held.
    void Append(platform::net::SocketHandle source, uint32_t key, uint32_t time, const uint8_t* bytes, int n)
        EXCLUDES(dataQueueLock_);
    // Copies the oldest record out whole and removes it; 0 when the queue is empty. When
    // that lets its connection go, the connection's receives resume (no lock held then).
    int GetNextData(DataRecord* out) EXCLUDES(dataQueueLock_);
    size_t Size() EXCLUDES(dataQueueLock_);
    // Empties the queue and forgets every share (the connections are closed by then).
    void Clear() EXCLUDES(dataQueueLock_);

    // For tests: the records of `source` that wait, and whether it is held.
    size_t Waiting(platform::net::SocketHandle source) EXCLUDES(dataQueueLock_);
    bool Held(platform::net::SocketHandle source) EXCLUDES(dataQueueLock_);

private:
    friend class CIOCPServer;   // names the lock in its own lock order
    platform::Mutex dataQueueLock_{lockorder::kDataQueue};   // DataQueueLock
    RecordQueue queue_ GUARDED_BY(dataQueueLock_);
    ConnectionShares shares_ GUARDED_BY(dataQueueLock_);
};

} // namespace quaylink

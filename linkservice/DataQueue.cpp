#include "linkservice/DataQueue.h"

#include "linkservice/Limits.h"
#include "platform/net/Socket.h"

#include <cstring>

namespace quaylink {

namespace net = platform::net;
using platform::MutexLock;

void DataQueue::Append(net::SocketHandle source, uint32_t key, uint32_t time, const uint8_t* bytes, int n)
{
    if (n > kMaxRecordBytes || n < 0)
        return;
    MutexLock q(dataQueueLock_);
    if (queue_.Size() > kQueueCap)
        return;
    queue_.Push(source, key, time, bytes, n);
    // Held under the lock, so that the hold is in place before any record of the
    // connection can be taken and let it go (the socket's lock comes below this one).
    // The worker that queued this record posts the connection's next receive after
    // this; it waits then.
    if (shares_.Queued(source))
        net::HoldReceives(source);
}

int DataQueue::GetNextData(DataRecord* out)
{
    if (out == nullptr)
        return 0;
    bool resume;
    net::SocketHandle source;
    {
        MutexLock q(dataQueueLock_);
        if (!queue_.Pop(*out, source))
            return 0;
        resume = shares_.Taken(source);
    }
    // A held connection delivers no read, so nothing can hold it again before this;
    // a connection closed meanwhile has a stale handle, which is ignored.
    if (resume)
        net::ResumeReceives(source);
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
    shares_.Clear();
}

size_t DataQueue::Waiting(net::SocketHandle source)
{
    MutexLock q(dataQueueLock_);
    return shares_.Waiting(source);
}

bool DataQueue::Held(net::SocketHandle source)
{
    MutexLock q(dataQueueLock_);
    return shares_.Held(source);
}

} // namespace quaylink

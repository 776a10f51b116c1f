// First-in first-out queue of whole DataRecords, kept in blocks of records so that
// queueing a read costs one copy and no allocation of its own. Not thread safe: the
// owner holds DataQueueLock.
#pragma once

#include "linkservice/Quaylink.h"
#include "platform/net/CompletionPort.h"

#include <cstddef>
#include <cstdint>
#include <deque>

namespace quaylink {

class RecordQueue {
public:
    RecordQueue() = default;
    ~RecordQueue();
    RecordQueue(const RecordQueue&) = delete;
    RecordQueue& operator=(const RecordQueue&) = delete;

    // Appends {key, time, the n bytes (n <= 4096), NUL, n, 1}, read from `source`.
    void Push(platform::net::SocketHandle source, uint32_t key, uint32_t time, const uint8_t* bytes, int n);
    // Copies the oldest record out (all but the room behind its bytes) and removes it,
    // with the socket it was read from; false when empty.
    bool Pop(DataRecord& out, platform::net::SocketHandle& source);
    // Zeroes the room behind a popped record's bytes, so that `out` holds the whole record.
    static void ClearTail(DataRecord& out);
    size_t Size() const { return size_; }
    void Clear();

private:
    static constexpr size_t kBlock = 64;
    struct Block {
        DataRecord records[kBlock];
        platform::net::SocketHandle sources[kBlock];
    };
    Block* NewBlock();
    void Recycle(Block* b);

    std::deque<Block*> blocks_;
    size_t head_ = 0;  // index of the oldest record in the first block
    size_t tail_ = 0;  // records used in the last block
    size_t size_ = 0;
    Block* spare_ = nullptr;
};

} // namespace quaylink

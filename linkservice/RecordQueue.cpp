#include "linkservice/RecordQueue.h"

#include <cstddef>
#include <cstring>

namespace quaylink {

RecordQueue::~RecordQueue()
{
    Clear();
    delete spare_;
}

RecordQueue::Block* RecordQueue::NewBlock()
{
    if (spare_) {
        Block* b = spare_;
        spare_ = nullptr;
        return b;
    }
    return new Block;
}

void RecordQueue::Recycle(Block* b)
{
    if (!spare_)
        spare_ = b;
    else
        delete b;
}

void RecordQueue::Push(platform::net::SocketHandle source, uint32_t key, uint32_t time, const uint8_t* bytes, int n)
{
    if (n < 0 || n > 4096)
        return;
    if (blocks_.empty() || tail_ == kBlock) {
        blocks_.push_back(NewBlock());
        tail_ = 0;
    }
    blocks_.back()->sources[tail_] = source;
    DataRecord& r = blocks_.back()->records[tail_++];
    r.deviceKey = key;
    r.receiveTime = time;
    std::memcpy(r.data, bytes, size_t(n));
    r.data[n] = 0;  // what lies behind is never handed out (see Pop)
    r.length = uint16_t(n);
    r.valid = 1;
    std::memset(r.reserved, 0, sizeof r.reserved);
    ++size_;
}

bool RecordQueue::Pop(DataRecord& out, platform::net::SocketHandle& source)
{
    if (size_ == 0)
        return false;
    // The record as queued: header, the bytes and their NUL, the trailer. The caller's
    // room behind the NUL is cleared by ClearTail, outside the queue's lock.
    const DataRecord& r = blocks_.front()->records[head_];
    source = blocks_.front()->sources[head_];
    std::memcpy(&out, &r, offsetof(DataRecord, data) + size_t(r.length) + 1);
    std::memcpy(&out.length, &r.length, sizeof(DataRecord) - offsetof(DataRecord, length));
    ++head_;
    --size_;
    const bool lastBlock = blocks_.size() == 1;
    if (head_ == kBlock || (lastBlock && head_ == tail_)) {
        Recycle(blocks_.front());
        blocks_.pop_front();
        head_ = 0;
        if (lastBlock)
            tail_ = 0;
    }
    return true;
}

void RecordQueue::ClearTail(DataRecord& out)
{
    const size_t used = size_t(out.length) + 1;
    std::memset(out.data + used, 0, sizeof out.data - used);
}

void RecordQueue::Clear()
{
    for (Block* b : blocks_)
        Recycle(b);
    blocks_.clear();
    head_ = tail_ = size_ = 0;
}

} // namespace quaylink

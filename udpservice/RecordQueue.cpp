#include "udpservice/RecordQueue.h"

#include "udpservice/UdpLimits.h"

#include <cstring>

namespace ondrova {

RecordQueue::RecordQueue()
    : blocks_((kQueueCap + 1 + kBlock - 1) / kBlock), capacity_(blocks_.size() * kBlock)
{
    shares_.reserve(kInitialDevices);
}

RecordQueue::~RecordQueue() = default;

RecordQueue::Slot& RecordQueue::At(size_t index)
{
    std::unique_ptr<Block>& b = blocks_[index / kBlock];
    if (!b) {
        b.reset(new Block);
        ++made_;
    }
    return b->slots[index % kBlock];
}

RecordQueue::Push RecordQueue::Append(const Head& head, uint32_t id, uint32_t generation,
                                      const uint8_t* bytes, int n, size_t outside)
{
    if (size_ + outside > kQueueCap)
        return Push::QueueFull;
    if (id >= shares_.size())
        shares_.resize(id + 1);
    Share& share = shares_[id];
    if (share.generation != generation) {
        share.generation = generation;
        share.waiting = 0;
    }
    if (share.waiting >= kDeviceQueueShare)
        return Push::ShareUsed;
    ++share.waiting;

    Slot& s = At((head_ + size_) % capacity_);
    s.record.head = head;
    s.record.length = uint16_t(n);
    std::memcpy(s.record.data, bytes, size_t(n));
    s.id = id;
    s.generation = generation;
    ++size_;
    return Push::Queued;
}

size_t RecordQueue::TakeUpTo(Taken* out, size_t max)
{
    size_t n = 0;
    for (; n < max && size_ > 0; ++n) {
        const Slot& s = At(head_);
        out[n].head = s.record.head;
        out[n].length = s.record.length;
        std::memcpy(out[n].data, s.record.data, s.record.length);
        if (s.id < shares_.size() && shares_[s.id].generation == s.generation && shares_[s.id].waiting > 0)
            --shares_[s.id].waiting;
        head_ = (head_ + 1) % capacity_;
        --size_;
    }
    if (n > 0 && size_ == 0) {
        // Drained: the next records go to the first blocks again. After a flood the
        // blocks beyond the first kSpareBlocks are freed.
        head_ = 0;
        for (size_t i = kSpareBlocks; made_ > kSpareBlocks && i < blocks_.size(); ++i) {
            if (blocks_[i]) {
                blocks_[i].reset();
                --made_;
                ++freed_;
            }
        }
    }
    return n;
}

void RecordQueue::ToRecord(const Taken& t, UdpDataRecord& out)
{
    out.deviceKey = t.head.deviceKey;
    out.receiveTime = t.head.receiveTime;
    out.sourceAddress = t.head.sourceAddress;
    out.sourcePort = t.head.sourcePort;
    std::memset(out.reserved1, 0, sizeof out.reserved1);
    std::memcpy(out.data, t.data, t.length);
    std::memset(out.data + t.length, 0, sizeof out.data - t.length);
    out.length = t.length;
    std::memset(out.reserved2, 0, sizeof out.reserved2);
}

void RecordQueue::Clear()
{
    head_ = size_ = 0;
    for (Share& s : shares_)
        s.waiting = 0;
}

size_t RecordQueue::Bytes() const
{
    size_t blocks = 0;
    for (const auto& b : blocks_)
        blocks += b ? 1 : 0;
    return blocks * sizeof(Block) + blocks_.capacity() * sizeof(void*) + shares_.capacity() * sizeof(Share);
}

} // namespace ondrova

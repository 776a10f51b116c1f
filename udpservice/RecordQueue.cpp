#include "udpservice/RecordQueue.h"

#include "udpservice/UdpLimits.h"

#include <cstring>

namespace ondrova {

RecordQueue::RecordQueue() : ring_(kRingBlocks)
{
    spare_.reserve(kSpareBlocks);
    shares_.reserve(kInitialDevices);
}

RecordQueue::~RecordQueue() = default;

RecordQueue::Slot& RecordQueue::Tail()
{
    const size_t at = head_ + size_;
    if (at / kBlock == blocksInUse_) {
        std::unique_ptr<Block>& b = ring_[(firstBlock_ + blocksInUse_) % kRingBlocks];
        if (spare_.empty()) {
            b.reset(new Block);
        } else {
            b = std::move(spare_.back());
            spare_.pop_back();
        }
        ++blocksInUse_;
    }
    return ring_[(firstBlock_ + at / kBlock) % kRingBlocks]->slots[at % kBlock];
}

void RecordQueue::ReleaseFirstBlock()
{
    std::unique_ptr<Block>& b = ring_[firstBlock_];
    if (spare_.size() < kSpareBlocks) {
        spare_.push_back(std::move(b));
    } else {
        b.reset();
        ++freed_;
    }
    firstBlock_ = (firstBlock_ + 1) % kRingBlocks;
    --blocksInUse_;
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

    Slot& s = Tail();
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
        const Slot& s = ring_[firstBlock_]->slots[head_];
        out[n].head = s.record.head;
        out[n].length = s.record.length;
        std::memcpy(out[n].data, s.record.data, s.record.length);
        if (s.id < shares_.size() && shares_[s.id].generation == s.generation && shares_[s.id].waiting > 0)
            --shares_[s.id].waiting;
        --size_;
        if (++head_ == kBlock) {
            ReleaseFirstBlock();
            head_ = 0;
        }
    }
    // Drained: the next record goes to the start of the block still in use, if any.
    if (size_ == 0)
        head_ = 0;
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
    while (blocksInUse_ > 0)
        ReleaseFirstBlock();
    firstBlock_ = head_ = size_ = 0;
    for (Share& s : shares_)
        s.waiting = 0;
}

size_t RecordQueue::Bytes() const
{
    return (blocksInUse_ + spare_.size()) * sizeof(Block) + (ring_.capacity() + spare_.capacity()) * sizeof(void*) +
           shares_.capacity() * sizeof(Share);
}

} // namespace ondrova

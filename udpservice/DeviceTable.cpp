#include "udpservice/DeviceTable.h"

#include "udpservice/UdpLimits.h"

namespace ondrova {

DeviceTable::DeviceTable()
{
    pool_.reserve(kInitialDevices);
    freeIds_.reserve(kInitialDevices);
    order_.reserve(kInitialDevices);
    byKey_.Reserve(kInitialDevices);
    byPeer_.Reserve(kInitialDevices);
}

uint32_t DeviceTable::AtPosition(size_t position)
{
    if (position >= live_)
        return kNoDevice;
    if (holes_ > 0)
        Compact();
    return order_[position];
}

uint32_t DeviceTable::Add(uint32_t key, PeerId peer, uint64_t nowMs)
{
    if (live_ >= kMaxDevices)
        return kNoDevice;
    uint32_t id;
    if (!freeIds_.empty()) {
        id = freeIds_.back();
        freeIds_.pop_back();
        const uint32_t generation = pool_[id].generation + 1;
        pool_[id] = Device{};
        pool_[id].generation = generation;
    } else {
        id = uint32_t(pool_.size());
        pool_.emplace_back();
    }
    Device& d = pool_[id];
    d.key = key;
    d.peer = peer;
    d.heardMs = nowMs;
    Put(byKey_, key, id);
    Put(byPeer_, peer, id);
    ++live_;
    Append(id);
    LinkNewest(id);
    return id;
}

void DeviceTable::Reregister(uint32_t id, PeerId peer, uint64_t nowMs)
{
    Device& d = pool_[id];
    if (d.peer != peer) {
        if (d.hasPrevious && d.previous == peer) {
            d.previous = d.peer;   // back where it was: both stay known
        } else {
            if (d.hasPrevious)
                byPeer_.Erase(d.previous);
            d.previous = d.peer;
            d.hasPrevious = true;
            Put(byPeer_, peer, id);
        }
        d.peer = peer;
    }
    order_[d.orderSlot] = kNoDevice;
    ++holes_;
    Append(id);
    Heard(id, nowMs);
}

void DeviceTable::Heard(uint32_t id, uint64_t nowMs)
{
    pool_[id].heardMs = nowMs;
    if (newest_ == id)
        return;
    Unlink(id);
    LinkNewest(id);
}

void DeviceTable::SpokeFrom(uint32_t id, PeerId peer)
{
    Device& d = pool_[id];
    if (d.hasPrevious && d.previous == peer) {
        d.previous = d.peer;
        d.peer = peer;
    }
}

void DeviceTable::DropPrevious(uint32_t id)
{
    Device& d = pool_[id];
    if (d.hasPrevious) {
        byPeer_.Erase(d.previous);
        d.hasPrevious = false;
        d.previous = 0;
    }
}

void DeviceTable::Remove(uint32_t id)
{
    Device& d = pool_[id];
    byKey_.Erase(d.key);
    byPeer_.Erase(d.peer);
    if (d.hasPrevious)
        byPeer_.Erase(d.previous);
    order_[d.orderSlot] = kNoDevice;
    ++holes_;
    Unlink(id);
    --live_;
    freeIds_.push_back(id);
    if (holes_ > live_ + 64)
        Compact();
}

size_t DeviceTable::ForgetSilent(uint64_t cutoffMs)
{
    size_t forgotten = 0;
    while (oldest_ != kNoDevice && pool_[oldest_].heardMs < cutoffMs) {
        Remove(oldest_);
        ++forgotten;
    }
    return forgotten;
}

void DeviceTable::Clear()
{
    // Ids stay allocated (their generations keep counting) so that records still queued
    // for a forgotten device are never taken for a new one's.
    for (uint32_t id : order_)
        if (id != kNoDevice)
            freeIds_.push_back(id);
    order_.clear();
    live_ = holes_ = 0;
    oldest_ = newest_ = kNoDevice;
    byKey_.Clear();
    byPeer_.Clear();
}

size_t DeviceTable::Bytes() const
{
    return pool_.capacity() * sizeof(Device) + freeIds_.capacity() * sizeof(uint32_t) +
           order_.capacity() * sizeof(uint32_t) + byKey_.Bytes() + byPeer_.Bytes();
}

void DeviceTable::Append(uint32_t id)
{
    if (order_.size() == order_.capacity() && holes_ > 0)
        Compact();
    pool_[id].orderSlot = uint32_t(order_.size());
    order_.push_back(id);
}

void DeviceTable::Unlink(uint32_t id)
{
    Device& d = pool_[id];
    if (d.older != kNoDevice)
        pool_[d.older].newer = d.newer;
    else if (oldest_ == id)
        oldest_ = d.newer;
    if (d.newer != kNoDevice)
        pool_[d.newer].older = d.older;
    else if (newest_ == id)
        newest_ = d.older;
    d.older = d.newer = kNoDevice;
}

void DeviceTable::LinkNewest(uint32_t id)
{
    Device& d = pool_[id];
    d.older = newest_;
    d.newer = kNoDevice;
    if (newest_ != kNoDevice)
        pool_[newest_].newer = id;
    newest_ = id;
    if (oldest_ == kNoDevice)
        oldest_ = id;
}

void DeviceTable::Compact()
{
    size_t w = 0;
    for (size_t r = 0; r < order_.size(); ++r) {
        const uint32_t id = order_[r];
        if (id == kNoDevice)
            continue;
        pool_[id].orderSlot = uint32_t(w);
        order_[w++] = id;
    }
    order_.resize(w);
    holes_ = 0;
}

} // namespace ondrova

// The registered devices: looked up by key, by address and by position in registration
// order, each in O(1). Not thread safe: the owner holds its table lock.
//
// A device is known at the address it registered from last and at the one before (so a
// registration forged from elsewhere cannot silence it: when it speaks again from its
// own address, it is served there again).
//
// Storage: devices live in a pool under stable ids (a freed id is reused, its generation
// bumped). Two flat maps (platform/sys/FlatMap.h) index key -> id and address -> id (both
// addresses); their hashes are seeded at random, since keys and addresses come from the
// network. Registration order is
// a slot array of ids: a device that leaves or registers again leaves a hole behind, and
// the array is compacted when the holes outnumber the devices (amortised O(1) per removal)
// and before a read by position while it has holes (O(n) once, then O(1) for every later
// read: the program reads every position in one refresh). A list in order of last
// datagram gives the silence rule its oldest device in O(1).
#pragma once

#include "platform/sys/FlatMap.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ondrova {

// An IPv4 address and port in one number: address (host order) << 16 | port.
using PeerId = uint64_t;
inline PeerId MakePeer(uint32_t hostAddress, uint16_t hostPort)
{
    return (PeerId(hostAddress) << 16) | hostPort;
}
inline uint32_t PeerAddress(PeerId p) { return uint32_t(p >> 16); }
inline uint16_t PeerPort(PeerId p) { return uint16_t(p); }

constexpr uint32_t kNoDevice = 0xFFFFFFFFu;

struct Device {
    PeerId peer = 0;            // where it last spoke from: what is sent to it goes there
    PeerId previous = 0;        // the address it registered from before, while hasPrevious
    uint64_t heardMs = 0;       // monotonic time of its last datagram
    uint64_t tokenMs = 0;       // when the send bucket was last filled up
    uint32_t key = 0;
    uint32_t generation = 0;
    uint32_t loginTime = 0;     // seconds since 1970
    uint32_t refreshTime = 0;
    uint32_t orderSlot = 0;     // index into the registration order
    uint32_t older = kNoDevice; // neighbours in order of last datagram
    uint32_t newer = kNoDevice;
    uint32_t tokens = 0;        // bytes it may still be sent
    bool hasPrevious = false;
    char sim[12] = {};
};

class DeviceTable {
public:
    DeviceTable();

    size_t Count() const { return live_; }
    uint32_t FindKey(uint32_t key) const { return IdIn(byKey_, key); }
    uint32_t FindPeer(PeerId peer) const { return IdIn(byPeer_, peer); }
    Device& At(uint32_t id) { return pool_[id]; }
    const Device& At(uint32_t id) const { return pool_[id]; }
    // Id of the device at `position` in registration order, or kNoDevice.
    uint32_t AtPosition(size_t position);

    // A new device at the end of the order; kNoDevice when the table is full. The caller
    // fills everything but the indexes and the order.
    uint32_t Add(uint32_t key, PeerId peer, uint64_t nowMs);
    // Moves a device to another address (NAT) and to the end of the order. The address it
    // leaves stays its previous one (an address it registered from before is forgotten).
    void Reregister(uint32_t id, PeerId peer, uint64_t nowMs);
    // A datagram of the device came from `peer` (one of its two addresses): what is sent
    // to it goes there from now on.
    void SpokeFrom(uint32_t id, PeerId peer);
    // Forgets the device's previous address (another device registered there).
    void DropPrevious(uint32_t id);
    // The device was heard from now.
    void Heard(uint32_t id, uint64_t nowMs);
    void Remove(uint32_t id);
    // Forgets every device heard last before `cutoffMs`; returns how many.
    size_t ForgetSilent(uint64_t cutoffMs);
    void Clear();
    // Highest id + 1 ever handed out (ids index per-device tables of other owners).
    uint32_t IdLimit() const { return uint32_t(pool_.size()); }
    // Heap bytes held by the tables.
    size_t Bytes() const;

private:
    void Append(uint32_t id);
    void Unlink(uint32_t id);
    void LinkNewest(uint32_t id);
    void Compact();

    std::vector<Device> pool_;
    std::vector<uint32_t> freeIds_;
    std::vector<uint32_t> order_;   // ids in registration order, kNoDevice for a hole
    size_t live_ = 0;
    size_t holes_ = 0;
    uint32_t oldest_ = kNoDevice;   // least recently heard
    uint32_t newest_ = kNoDevice;
    // Ids by key and by address (each of a device's two).
    template <class Index, class K>
    static uint32_t IdIn(const Index& index, K key)
    {
        const uint32_t* id = index.Find(key);
        return id ? *id : kNoDevice;
    }
    template <class Index, class K>
    static void Put(Index& index, K key, uint32_t id)
    {
        bool inserted = false;
        index.FindOrInsert(key, inserted) = id;
    }
    platform::FlatMap<uint32_t, uint32_t> byKey_;
    platform::FlatMap<PeerId, uint32_t> byPeer_;
};

} // namespace ondrova

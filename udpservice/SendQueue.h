// First-in first-out queue of datagrams waiting to be sent, each with its address. Its
// room (bytes and datagrams) is made at construction, so appending costs one copy and no
// allocation. Each datagram's bytes sit whole in one piece of the ring, so a batch can be
// handed to the kernel where it lies. Not thread safe: the owner holds its send lock.
#pragma once

#include "udpservice/DeviceTable.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ondrova {

class SendQueue {
public:
    SendQueue(size_t bytes, size_t datagrams);
    SendQueue(const SendQueue&) = delete;
    SendQueue& operator=(const SendQueue&) = delete;

    struct Datagram {
        const uint8_t* bytes;
        uint16_t length;
        PeerId peer;
    };
    // Copies the datagram in; false when there is no room for it.
    bool Append(PeerId peer, const uint8_t* bytes, uint16_t length);
    // Up to `max` of the oldest datagrams, without removing them; their bytes stay where
    // they are until Pop removes them. Returns how many.
    size_t Peek(Datagram* out, size_t max) const;
    // Removes the `n` oldest (n <= Size()).
    void Pop(size_t n);
    size_t Size() const { return count_; }
    void Clear();

private:
    struct Entry {
        uint32_t offset;
        uint16_t length;
        PeerId peer;
    };
    std::unique_ptr<uint8_t[]> bytes_;
    std::unique_ptr<Entry[]> entries_;
    size_t byteRoom_;
    size_t entryRoom_;
    size_t first_ = 0;        // index of the oldest entry
    size_t count_ = 0;
    size_t byteHead_ = 0;     // where the oldest datagram's bytes start (the end of those popped)
    size_t byteTail_ = 0;     // where the newest datagram's bytes end
};

} // namespace ondrova

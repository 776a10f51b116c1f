// First-in first-out queue of received records with a share per device. Records sit in
// blocks of kBlock, a ring of them in use, each taken on need from a pool of spare blocks
// and given back once every record in it is taken. The pool keeps at most kSpareBlocks
// (the rest are freed): a queue that stays within that depth costs one copy per record
// and no allocation, and one drained after a flood holds little. Not thread safe: the
// owner holds its queue lock.
#pragma once

#include "udpservice/Ondrova.h"
#include "udpservice/UdpLimits.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ondrova {

class RecordQueue {
public:
    RecordQueue();
    ~RecordQueue();
    RecordQueue(const RecordQueue&) = delete;
    RecordQueue& operator=(const RecordQueue&) = delete;

    enum class Push { Queued, QueueFull, ShareUsed };
    // What a record says besides its bytes.
    struct Head {
        uint32_t deviceKey;
        uint32_t receiveTime;
        uint32_t sourceAddress;   // network byte order
        uint16_t sourcePort;      // host byte order
    };
    // A record as the queue holds it: what it says, its length, then its bytes, so a short
    // record lies in a few cache lines.
    struct Taken {
        Head head;
        uint16_t length;
        uint8_t data[kUdpRecordBytes];
    };
    // Appends the record of device `id` (of `generation`): the head and the n bytes
    // (n <= kUdpRecordBytes). `outside` records taken but not yet handed over count as
    // queued.
    Push Append(const Head& head, uint32_t id, uint32_t generation, const uint8_t* bytes, int n,
                size_t outside = 0);
    // Moves up to `max` of the oldest records to `out`, oldest first; how many.
    size_t TakeUpTo(Taken* out, size_t max);
    // The whole record of `t`: zeros behind its bytes and in every reserved field.
    static void ToRecord(const Taken& t, UdpDataRecord& out);
    // Blocks freed by Take since the last call (the owner gives the heap's free pages back
    // to the system after some, outside its lock).
    size_t TakeFreedBlocks()
    {
        const size_t n = freed_;
        freed_ = 0;
        return n;
    }
    size_t Size() const { return size_; }
    // Empties the queue (the blocks are kept).
    void Clear();
    // Heap bytes held.
    size_t Bytes() const;

private:
    static constexpr size_t kBlock = 256;
    static constexpr size_t kSpareBlocks = 16;   // 4096 records
    struct Slot {
        uint32_t id;
        uint32_t generation;
        Taken record;
    };
    struct Block {
        Slot slots[kBlock];
    };
    struct Share {
        uint32_t generation = 0;
        uint32_t waiting = 0;
    };
    // The slot the next appended record goes to; takes a block into use when it starts one.
    Slot& Tail();
    void ReleaseFirstBlock();

    // Room for the most records held (kQueueCap + 1) starting anywhere in a block.
    static constexpr size_t kRingBlocks = (kBlock - 1 + kQueueCap + 1 + kBlock - 1) / kBlock;
    std::vector<std::unique_ptr<Block>> ring_;     // blocks in use, from firstBlock_ on
    size_t firstBlock_ = 0;
    size_t blocksInUse_ = 0;
    size_t head_ = 0;                              // the oldest record's slot in the first block
    size_t size_ = 0;
    std::vector<std::unique_ptr<Block>> spare_;
    size_t freed_ = 0;
    std::vector<Share> shares_;                    // by device id
};

} // namespace ondrova

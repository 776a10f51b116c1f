// The UDP data service behind libOndrova.so's seven calls.
//
// One socket bound on every IPv4 address and one receive thread per start, which takes
// datagrams in batches (recvmmsg) into buffers made at start, so nothing is allocated per
// datagram. Each datagram is handled on its own (no reassembly across datagrams):
// - a registration (at least 35 bytes, 7E at 0 and 34, 50 00 at 9 and 10) registers the
//   frame's ID (bytes 5..8) at the source address and port and is answered there with the
//   16-byte registration reply. A known ID moves to the new address and to the end of the
//   list, and keeps its previous address: when it speaks from there again, what is sent to
//   it goes there again (so a registration forged from elsewhere holds its commands only
//   until it speaks). A device that registered last at that address is forgotten, since
//   what is sent there now reaches the newcomer. The datagram is then queued like any other;
// - from an address without a device, an upgrade request (class 0x55 command 0x01, at least
//   48 data bytes) registers its ID there as "Upgrade State", unanswered, and is queued;
//   anything else is dropped (counted as a stranger);
// - from one of a device's two addresses: its refresh time is set, and what is sent to it
//   goes to that address from now on; a bare 15-byte heartbeat (50 01)
//   stops there; a datagram of more than 1451 bytes is dropped whole (oversized); every
//   other one becomes one record, while the queue holds at most 65000 and the device has
//   fewer than its share waiting.
// Devices silent longer than kSilenceSeconds are forgotten. What is sent to one device
// is capped by a byte bucket (UdpLimits.h), charged when the send is taken.
//
// A send is copied into a bounded send queue and the call returns; sender threads of the
// service's own hand the queues to the kernel in batches (sendmmsg), so a caller never
// waits for a system call and the receive thread never waits for sends. There are
// kSendLanes lanes, each a queue and its sender thread; an address's sends all go through
// the lane its address picks, so they leave in the order they were given, while sends to
// many devices use as many cores as there are lanes. What the kernel will not take for
// want of room is tried again a bounded number of times, then dropped and counted. Stop
// takes no more sends, lets the senders hand over what is queued without waiting for room
// (the rest is dropped and counted), and forgets the devices; the queued records stay.
// Start empties the record queue.
//
// GetNextData takes records from the queue kTakeBatch at a time into a buffer of its own
// and hands them over from there one a call, so a busy consumer takes the queue's lock
// (which the receive thread takes for each batch) once for several records. Records in
// that buffer count as queued.
//
// Every public function is thread safe. Lock order: startStop_, then table_, then take_,
// then queue_, or one lane's lock after table_ (never with queue_ or another lane's);
// error_ is taken last (nothing is taken under it). Declared with ACQUIRED_AFTER;
// `make check-threads` proves it.
#pragma once

#include "platform/sys/Clock.h"
#include "platform/sys/Mutex.h"
#include "udpservice/DeviceTable.h"
#include "udpservice/Ondrova.h"
#include "udpservice/RecordQueue.h"
#include "udpservice/SendQueue.h"
#include "udpservice/UdpLimits.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <sys/socket.h>
#include <thread>

namespace ondrova {

// What the service counted since its last start.
struct Counters {
    uint64_t datagrams = 0;      // handled (counted once everything they did is done)
    uint64_t records = 0;        // queued
    uint64_t registrations = 0;  // registrations and upgrade logins taken
    uint64_t heartbeats = 0;     // bare heartbeats (refresh only)
    uint64_t strangers = 0;      // from an address without a device: dropped
    uint64_t oversized = 0;      // more than a record holds: dropped
    uint64_t queueFull = 0;      // the queue held more than its cap: dropped
    uint64_t shareUsed = 0;      // the device had its share of the queue waiting: dropped
    uint64_t deviceCap = 0;      // a new ID while the table was full: refused
    uint64_t forgotten = 0;      // devices forgotten for their silence
    uint64_t sendsCapped = 0;    // sends refused by the address's allowance
    uint64_t sendQueueFull = 0;  // sends refused for a full send queue
    uint64_t sent = 0;           // queued sends the kernel took
    uint64_t sendsDropped = 0;   // queued sends the kernel would not take: dropped
    uint64_t sendCalls = 0;      // send calls the sender thread made
};

class UdpService {
public:
    UdpService();
    ~UdpService();   // stops
    UdpService(const UdpService&) = delete;
    UdpService& operator=(const UdpService&) = delete;

    // The clock of the silence rule, the send allowance and the times in the records
    // (default the system clock). The clock must outlive its use.
    void SetClock(platform::IClock* clock);

    bool Start(uint16_t port) EXCLUDES(startStop_, table_, take_, queue_);
    bool Stop() EXCLUDES(startStop_, table_, queue_);
    bool GetNextData(UdpDataRecord& out) EXCLUDES(take_, queue_);
    bool SendData(uint32_t deviceKey, uint16_t length, const uint8_t* bytes) EXCLUDES(table_);
    int GetModemCount() EXCLUDES(table_);
    bool GetModemByPosition(int index, UdpModemInfo& out) EXCLUDES(table_);
    void GetLastError(char* buf, int size) EXCLUDES(error_);

    Counters Stats() const;
    // Heap bytes held by the device tables and by the queue.
    size_t DeviceTableBytes() EXCLUDES(table_);
    size_t QueueBytes() EXCLUDES(queue_);

    // The call the sender thread hands its batches to (default sendmmsg); for tests that
    // make the kernel refuse or hold a batch.
    using SendCall = int (*)(int fd, mmsghdr* messages, unsigned count, int flags);
    void SetSendCall(SendCall call);

    // Handles one datagram as if received from hostAddress:hostPort (host byte order);
    // replies are sent only while the service runs. For fuzzing and tests.
    void Handle(const uint8_t* bytes, int n, uint32_t hostAddress, uint16_t hostPort)
        EXCLUDES(table_, queue_);

    struct Datagram {
        const uint8_t* bytes;
        int length;          // as sent (may exceed the bytes held when cut)
        int held;            // bytes at `bytes`
        PeerId peer;
    };
    struct Staged {
        RecordQueue::Head head;
        uint32_t id;
        uint32_t generation;
        const uint8_t* bytes;
        int length;
    };
    struct Reply {
        PeerId peer;
        uint8_t bytes[16];
    };

private:
    struct Batch;
    struct SendLane;
    void ReceiveLoop(int fd, int wake, Batch* batch);
    void SendLoop(SendLane& lane, int fd);
    // Handles `count` datagrams; registration replies go out on `fd` (when >= 0).
    void HandleBatch(const Datagram* in, int count, Staged* staged, Reply* replies, int fd)
        EXCLUDES(table_, queue_);
    // One datagram under the table lock: 1 when it staged a record, and the reply count.
    bool HandleOne(const Datagram& d, uint64_t nowMs, uint32_t unixNow, Staged& staged, Reply* replies,
                   int& replyCount) REQUIRES(table_);
    uint32_t Register(uint32_t key, const char* name, PeerId peer, uint64_t nowMs, uint32_t unixNow)
        REQUIRES(table_);
    void Expire(uint64_t nowMs) REQUIRES(table_);
    void SetError(const char* format, ...) EXCLUDES(error_) __attribute__((format(printf, 2, 3)));
    platform::IClock& Clock() const { return *clock_.load(std::memory_order_acquire); }

    std::atomic<platform::IClock*> clock_;

    platform::Mutex startStop_;
    int socket_ GUARDED_BY(startStop_) = -1;
    int wake_ GUARDED_BY(startStop_) = -1;
    std::thread thread_ GUARDED_BY(startStop_);
    std::unique_ptr<Batch> batch_ GUARDED_BY(startStop_);
    std::atomic<bool> stopReceiving_{false};   // set by Stop before it signals the receive thread

    platform::Mutex table_ ACQUIRED_AFTER(startStop_);
    DeviceTable devices_ GUARDED_BY(table_);
    int sendSocket_ GUARDED_BY(table_) = -1;   // -1 while sends are not taken

    platform::Mutex take_ ACQUIRED_AFTER(table_);
    std::unique_ptr<RecordQueue::Taken[]> taken_ GUARDED_BY(take_);
    size_t takenNext_ GUARDED_BY(take_) = 0;    // the next one to hand over
    size_t takenCount_ GUARDED_BY(take_) = 0;
    // Records in taken_ not yet handed over; changed under take_, read under queue_.
    std::atomic<size_t> takenWaiting_{0};

    platform::Mutex queue_ ACQUIRED_AFTER(take_);
    RecordQueue records_ GUARDED_BY(queue_);

    // One queue of sends and the thread that hands it to the kernel. Its lock comes after
    // table_ (SendData takes it under table_) and is never held with queue_.
    struct SendLane {
        platform::Mutex lock;
        SendQueue sends GUARDED_BY(lock){kSendLaneBytes, kSendLaneDatagrams};
        platform::CondVar ready;                  // something queued, or the sender is to stop
        bool idle GUARDED_BY(lock) = false;
        bool stop GUARDED_BY(lock) = false;
        std::atomic<size_t> queued{0};            // sends.Size(), for the sender to look at unlocked
        std::thread thread;                       // started and joined under startStop_
    };
    // The lane of an address.
    SendLane& LaneOf(PeerId peer) { return *lanes_[((peer * 0x9E3779B97F4A7C15ull) >> 32) % kSendLanes]; }
    std::unique_ptr<SendLane> lanes_[kSendLanes];
    std::atomic<SendCall> sendCall_;

    platform::Mutex error_;
    char errorText_[192] GUARDED_BY(error_) = {};

    struct AtomicCounters;
    std::unique_ptr<AtomicCounters> counters_;
};

} // namespace ondrova

// CUserServer: the device layer of Quaylink on top of the server core. It recognises a
// connection's first read as a registration or an upgrade login, answers registrations,
// keeps the device tables, keeps bare heartbeats out of the data and queues every other
// read whole as one DataRecord.
#pragma once

#include "linkservice/IOCPServer.h"
#include "platform/sys/Mutex.h"
#include "linkservice/LockOrder.h"

#include <list>

namespace quaylink {

// A packet record of the unused packet queues.
struct _PACKET {
    uint32_t length;
    uint8_t data[kIoBufferSize];
};

// A locked list of packet records; nothing in the library fills it.
class CQueue {
public:
    ~CQueue() { Clear(); }
    // Thread safe.
    void Clear() EXCLUDES(lock_);

private:
    platform::Mutex lock_{lockorder::kUserPackets};
    std::list<_PACKET*> packets_ GUARDED_BY(lock_);
};

class CUserServer : public CIOCPServer {
public:
    CUserServer() = default;
    // Copies out and removes the oldest record; 0 when the queue is empty. Thread safe.
    int GetNextData(DataRecord* out, int ignored);

protected:
    ~CUserServer();

    void OnDeviceConnected(ConnectionContext* c, IoBuffer* read) override;
    void OnDeviceClosed(ConnectionContext* c, IoBuffer* read) override;
    void OnDeviceError(ConnectionContext* c, IoBuffer* read, int error) override;
    void OnFrameReceived(ConnectionContext* c, IoBuffer* read) override;
    void OnSendDone(ConnectionContext* c, IoBuffer* read) override;
    bool SplitStream(ConnectionContext* c, IoBuffer* read) override;
    virtual void ProcessPacket(_PACKET* packet) = 0;

private:
    // Queues a read of connection c under the device's key.
    void QueueRead(ConnectionContext* c, uint32_t key, const uint8_t* bytes, int n);

    CQueue receivedPackets_;
    CQueue sendPackets_;
    platform::Mutex blockPoolLock_{lockorder::kUserBlocks};
    std::list<void*> freeBlocks_ GUARDED_BY(blockPoolLock_);
    static constexpr int kMaxFreeBlocks = 20000;
};

} // namespace quaylink

// CIOCPServer: the TCP server core of Quaylink. It starts and stops the service and
// dispatches every completion to one of six hooks, which CUserServer fills with the device
// layer; it knows nothing of devices itself. Its parts, one job each:
//   BufferPool, ContextPool   the free I/O buffers and connection records
//   ConnectionList            the open connections
//   Acceptor                  the listen socket, the posted accepts and the accept policy
//   ServiceThreads            the completion port, the listen thread and the four workers
// The server runs the stop, each part stopping its own, and reports the faults that end
// a thread of the service.
//   DeviceRegistry            which device is on which connection, and the device list
//   DataQueue, LastErrorText  what the exports hand out
// The lock order of them all is written at the top of DeviceRegistry.h.
#pragma once

#include "linkservice/Acceptor.h"
#include "linkservice/BufferPool.h"
#include "linkservice/ConnectionContext.h"
#include "linkservice/ConnectionList.h"
#include "linkservice/ContextPool.h"
#include "linkservice/DataQueue.h"
#include "linkservice/DeviceRegistry.h"
#include "linkservice/IoBuffer.h"
#include "linkservice/LastErrorText.h"
#include "linkservice/Limits.h"
#include "linkservice/Quaylink.h"
#include "linkservice/ServiceThreads.h"
#include "linkservice/TestFaults.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Mutex.h"
#include "linkservice/LockOrder.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quaylink {

class CIOCPServer {
public:
    CIOCPServer();
    CIOCPServer(const CIOCPServer&) = delete;
    CIOCPServer& operator=(const CIOCPServer&) = delete;

    // Starts listening on `port`; 1 started, 0 failed (see GetLastError), with everything
    // it had set up undone. Thread safe.
    int Start(uint16_t port, int maxConnections, int maxFreeBuffers, int maxFreeContexts, int initialReads);
    // Stops the server and empties the device tables; the data queue stays. Thread safe.
    void Stop();

    // Hands a frame to a registered device's connection without waiting for the device:
    // 1 when all bytes were taken for it (they leave whole, after those handed over
    // before), 0 when the connection's backlog has no room for them. Thread safe.
    int SendData(uint32_t key, uint16_t length, const uint8_t* bytes);
    // Closes a registered device's connection. Thread safe.
    void CloseConnectionByDeviceID(uint32_t key);
    // Number of registered devices. Thread safe.
    int GetModemCount();
    // Copies the device at `index`; 0 when index is not below the count. Thread safe.
    int GetModemByPosition(int index, ModemInfo* out);
    // Copies the last error text, cut to size - 1 and NUL padded. Thread safe.
    void GetLastError(char* buf, int size);

    // Test builds: the clock of connection times and record stamps (before Start), the
    // port actually bound (for port 0), the bytes waiting for a device, the queue's
    // records, whether a device's connection is held at its share of them, the I/O
    // buffers taken and not returned yet, and failures brought about on demand. Thread safe.
    void SetClock(platform::IClock* clock);
    uint16_t ListeningPort();
    size_t BacklogBytes(uint32_t key);
    size_t QueuedRecords();
    bool HeldAtShare(uint32_t key);
    size_t IoBuffersInUse();
    TestFaults& Faults() { return faults_; }

protected:
    ~CIOCPServer();

    // The six hooks, called on the completion workers without any server lock held.
    virtual void OnDeviceConnected(ConnectionContext* c, IoBuffer* read) = 0;
    virtual void OnDeviceClosed(ConnectionContext* c, IoBuffer* read) = 0;
    virtual void OnDeviceError(ConnectionContext* c, IoBuffer* read, int error) = 0;
    virtual void OnFrameReceived(ConnectionContext* c, IoBuffer* read) = 0;
    virtual void OnSendDone(ConnectionContext* c, IoBuffer* read) = 0;
    virtual bool SplitStream(ConnectionContext* c, IoBuffer* read) = 0;

    // Posts a copy of n bytes (at most 8192) as a send; 1 when posted. Thread safe.
    int SendBytes(ConnectionContext* c, const uint8_t* bytes, int n);
    // Unlinks and closes the connection; it gets no further hook. Thread safe.
    void CloseConnection(ConnectionContext* c);
    void SetLastErrorText(const char* text);
    uint32_t Now();   // seconds since 1970, low 32 bits

private:
    // First: the members below keep references to them.
    TestFaults faults_;
    BufferPool buffers_;
    ContextPool contexts_;
    ConnectionList connections_;

protected:
    // The device layer's tables and queue.
    DeviceRegistry registry_;
    DataQueue dataQueue_;

private:
    // Dispatches one completion (connection null for an accept). On a worker.
    void DispatchCompletion(ConnectionContext* c, IoBuffer* b, uint32_t bytes, int error);
    void DispatchAccept(IoBuffer* b, uint32_t bytes);
    // Posts the connection's next receive, or closes it when that cannot be done.
    void PostNextReceive(ConnectionContext* c);
    // Ends a dispatch of c; the last one out of a closed connection returns the record.
    void FinishDispatch(ConnectionContext* c);
    void ReturnConnectionContext(ConnectionContext* c);
    // Undoes what a failed start had set up and sets `text` as the last error; 0.
    int FailStart(const char* text) REQUIRES(lifecycleLock_);
    // The stop, on the listen thread once its loop has ended or its start failed: closes
    // every connection and the listen socket, ends the workers and what they left behind,
    // then the port, and frees the pools.
    void StopParts();
    // Tells the user of a fault that ends a thread of the service. On that thread.
    static void ReportFault(ServiceThreads::Fault fault);

    Acceptor acceptor_;
    ServiceThreads threads_;
    LastErrorText lastError_;
    std::atomic<platform::IClock*> clock_;
    // Start and Stop one at a time; taken before every other lock.
    platform::Mutex lifecycleLock_ ACQUIRED_BEFORE(registry_.registrationLock_, dataQueue_.dataQueueLock_){lockorder::kLifecycle};
    bool started_ GUARDED_BY(lifecycleLock_) = false;
    // Settings that Start stores as it is given them, of which nothing reads any: the
    // initial reads, the maximum sends and the maximum connections.
    struct {
        int initialReads = 4;
        int maxSends = 20;
        int maxConnections = 2500;
    } unread_;
};

} // namespace quaylink

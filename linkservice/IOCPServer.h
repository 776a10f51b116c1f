// CIOCPServer: the TCP server core of Quaylink. One listen socket on a completion port,
// accepts that complete with the client's first bytes, one listen thread and four
// completion workers, pools of I/O buffers and connection records, reads delivered to
// the device layer one at a time and in order, sends, closes and an orderly stop. It
// knows nothing of devices: every event goes to one of six hooks (CUserServer fills them).
// It also owns the device tables and the data queue that the exports read.
#pragma once

#include "linkservice/DeviceList.h"
#include "linkservice/Quaylink.h"
#include "linkservice/RecordQueue.h"
#include "platform/net/CompletionPort.h"
#include "platform/net/NetEvent.h"
#include "platform/net/Socket.h"
#include "platform/sys/Clock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace quaylink {

using platform::net::SocketHandle;

constexpr int kIoBufferSize = 8192;
constexpr int kAcceptAddressRoom = 64;  // two 32-byte address areas of an accept
constexpr int kMaxRecordBytes = 4096;
// A receive asks for no more than one record holds: bytes that the kernel gathered from
// a burst are handed out as several records rather than one read too long to queue.
constexpr int kReceiveBytes = kMaxRecordBytes;
constexpr int kAcceptBytes = kMaxRecordBytes + kAcceptAddressRoom;
constexpr size_t kQueueCap = 65000;    // a record is queued while at most this many are
constexpr uint32_t kSilentSeconds = 300;
constexpr int kWorkerCount = 4;
// Bytes a connection may hold that its peer has not taken yet: the largest firmware burst
// (127 blocks, each escaped at worst to twice its size) fits whole. A frame that would
// go beyond it is refused at once.
constexpr size_t kSendBacklogBytes = 256 * 1024;
// Posted accepts that wait for a connection at a time. Accepts holding a connection that
// has not sent its first bytes yet do not count: they are bounded by the descriptors.
constexpr int kMaxWaitingAccepts = 100;

enum IoOperation : uint32_t { IoAccept = 1, IoSend = 2, IoReceive = 3 };

struct IoBuffer {
    platform::net::Overlapped overlapped;   // first: a completion's record is the buffer
    SocketHandle acceptSocket;
    uint8_t* data;
    int32_t length;
    uint32_t sequence;
    uint32_t operation;
    IoBuffer* next;
    uint8_t area[kIoBufferSize];
};

struct ConnectionContext {
    SocketHandle socket;
    uint32_t socketNumber;       // the socket's 32-bit number, kept after the close
    bool closing;
    int32_t pendingReceives;
    int32_t pendingSends;
    int32_t dispatching;         // completions of it being dispatched right now
    bool released;
    uint32_t nextReadSequence;
    std::atomic<uint32_t> nextReadToDeliver;
    IoBuffer* heldReads;
    uint32_t streamReadPos;
    uint32_t streamWritePos;
    uint8_t* stream = nullptr;   // kIoBufferSize bytes, allocated at its first use
    // Device layer, under RegistrationLock.
    bool registered;
    uint32_t registeredKey;
    // Links in the connection list or the free pool.
    ConnectionContext* next;
    ConnectionContext* prev;
    bool listed;
    std::mutex lock;             // kept across reuse

    void Clear();                // everything but the lock (and the stream buffer)
    ~ConnectionContext() { std::free(stream); }
};

class CIOCPServer {
public:
    CIOCPServer();
    CIOCPServer(const CIOCPServer&) = delete;
    CIOCPServer& operator=(const CIOCPServer&) = delete;

    // Starts listening on `port`; 1 started, 0 failed (see GetLastError). Thread safe.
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
    // port actually bound (for port 0), the bytes waiting for a device. Thread safe.
    void SetClock(platform::IClock* clock);
    uint16_t ListeningPort();
    size_t BacklogBytes(uint32_t key);
    size_t QueuedRecords();

protected:
    // Drops the connection's registration, unless a newer connection of the same device
    // holds it by now. Takes RegistrationLock; on a worker or a caller's thread.
    void ForgetConnection(ConnectionContext* c);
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

    // Device tables (Part of the device layer's contract, used by the exports).
    struct Registration {
        ConnectionContext* connection;
    };
    std::mutex registrationLock_;                                   // RegistrationLock
    std::unordered_map<uint32_t, Registration> keyConnectionMap_;    // KeyConnectionMap
    std::unordered_map<uint32_t, uint32_t> socketKeyMap_;           // SocketKeyMap
    std::mutex deviceListLock_;                                     // DeviceListLock
    DeviceList deviceList_;                                         // DeviceList
    std::mutex dataQueueLock_;                                      // DataQueueLock
    RecordQueue dataQueue_;                                         // DataQueue

private:
    void CloseAllConnections();
    IoBuffer* TakeIoBuffer(int n);
    void ReturnIoBuffer(IoBuffer* b);
    ConnectionContext* TakeConnectionContext(SocketHandle s);
    void ReturnConnectionContext(ConnectionContext* c);
    void FreeIoBufferPool();
    void FreeContextPool();
    static void DeleteContext(ConnectionContext* c);
    int AddConnection(ConnectionContext* c);
    int AddPendingAccept(IoBuffer* b);
    int RemovePendingAccept(IoBuffer* b);
    int PostAcceptRequest(IoBuffer* b);
    int PostReceive(ConnectionContext* c, IoBuffer* b);
    int PostSendRequest(ConnectionContext* c, IoBuffer* b);
    IoBuffer* NextInOrderRead(ConnectionContext* c, IoBuffer* b);
    void DispatchCompletion(ConnectionContext* c, IoBuffer* b, uint32_t bytes, int error);
    void DispatchAccept(IoBuffer* b, uint32_t bytes);
    void FinishDispatch(ConnectionContext* c);
    void PostAccepts(int n);
    void CloseSilentAccepts();
    void DrainPort();
    int ListenThread();
    void CompletionWorker();

    std::string lastErrorText_;
    std::mutex lastErrorLock_;

    std::unique_ptr<platform::net::CompletionPort> port_;

    std::mutex bufferPoolLock_;
    IoBuffer* freeBuffers_ = nullptr;
    int freeBufferCount_ = 0;

    std::mutex contextPoolLock_;
    ConnectionContext* freeContexts_ = nullptr;
    int freeContextCount_ = 0;

    std::mutex pendingAcceptLock_;
    IoBuffer* pendingAccepts_ = nullptr;
    int pendingAcceptCount_ = 0;

    std::mutex connectionListLock_;
    ConnectionContext* connections_ = nullptr;
    int connectionCount_ = 0;

    platform::net::NetEvent acceptEvent_;
    platform::net::NetEvent repostEvent_;
    std::atomic<int> repostCounter_{0};

    uint16_t portNumber_ = 4567;
    int initialAccepts_ = 10;
    int initialReads_ = 4;
    int maxPendingAccepts_ = 100;     // set from the descriptor limit by Start
    int maxSends_ = 20;
    int maxFreeBuffers_ = 200;
    int maxFreeContexts_ = 100;
    int maxConnections_ = 2500;

    std::thread listenThread_;
    SocketHandle listenSocket_ = platform::net::kInvalidSocket;
    std::atomic<bool> shutdown_{false};
    std::atomic<bool> started_{false};
    std::mutex lifecycleLock_;

    std::mutex workerLock_;
    std::condition_variable workerDone_;
    int runningWorkers_ = 0;

    std::atomic<platform::IClock*> clock_;
};

} // namespace quaylink

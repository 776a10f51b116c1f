#include "linkservice/IOCPServer.h"

#include "platform/net/DescriptorLimit.h"
#include "platform/sys/MessageBox.h"

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace quaylink {

namespace net = platform::net;

namespace {
constexpr int kListenBacklog = 200;
constexpr int kSocketSendBufferBytes = 64 * 1024;
constexpr int kAcceptBurst = 100;
constexpr int kListenWaitMs = 1000;
constexpr int kWorkerWaitMs = 5000;
const char kBoxCaption[] = "Quaylink";
} // namespace

void ConnectionContext::Clear()
{
    socket = net::kInvalidSocket;
    socketNumber = 0;
    closing = false;
    pendingReceives = pendingSends = dispatching = 0;
    released = false;
    nextReadSequence = 0;
    nextReadToDeliver.store(0);
    heldReads = nullptr;
    streamReadPos = streamWritePos = 0;
    // The stream buffer is read only between the two positions, so its old bytes are
    // never seen; it is released when the record goes back to the pool.
    registered = false;
    registeredKey = 0;
    next = prev = nullptr;
    listed = false;
}

CIOCPServer::CIOCPServer() : clock_(&platform::SystemClock()) {}

CIOCPServer::~CIOCPServer()
{
    Stop();
    if (listenSocket_ != net::kInvalidSocket) {
        net::CloseSocket(listenSocket_);
        listenSocket_ = net::kInvalidSocket;
    }
    FreeIoBufferPool();
    FreeContextPool();
}

void CIOCPServer::SetClock(platform::IClock* clock)
{
    clock_.store(clock ? clock : &platform::SystemClock());
}

uint32_t CIOCPServer::Now()
{
    return uint32_t(clock_.load()->UnixTime());
}

uint16_t CIOCPServer::ListeningPort()
{
    std::lock_guard<std::mutex> g(lifecycleLock_);
    return started_ ? net::LocalPort(listenSocket_) : 0;
}

size_t CIOCPServer::QueuedRecords()
{
    std::lock_guard<std::mutex> g(dataQueueLock_);
    return dataQueue_.Size();
}

void CIOCPServer::SetLastErrorText(const char* text)
{
    std::lock_guard<std::mutex> g(lastErrorLock_);
    lastErrorText_ = text;
}

void CIOCPServer::GetLastError(char* buf, int size)
{
    if (buf == nullptr || size < 1)
        return;
    std::lock_guard<std::mutex> g(lastErrorLock_);
    const size_t room = size_t(size) - 1;
    const size_t n = lastErrorText_.size() < room ? lastErrorText_.size() : room;
    std::memcpy(buf, lastErrorText_.data(), n);
    std::memset(buf + n, 0, size_t(size) - n);
}

// ---- start and stop ---------------------------------------------------------------

int CIOCPServer::Start(uint16_t port, int maxConnections, int maxFreeBuffers, int maxFreeContexts, int initialReads)
{
    std::lock_guard<std::mutex> life(lifecycleLock_);
    if (started_) {
        SetLastErrorText("Server has started!");
        return 0;
    }
    portNumber_ = port;
    maxConnections_ = maxConnections;
    maxFreeBuffers_ = maxFreeBuffers;
    maxFreeContexts_ = maxFreeContexts;
    initialReads_ = initialReads;
    shutdown_ = false;
    started_ = true;

    // Accepts that hold a silent connection each take a descriptor; with a reserve
    // for the connections themselves and the library's own, that is their bound.
    const uint64_t descriptors = net::RaiseDescriptorLimit(50000);
    maxPendingAccepts_ = descriptors > 2 * kMaxWaitingAccepts ? int(descriptors / 2) : kMaxWaitingAccepts;
    listenSocket_ = net::CreateSocket();
    if (listenSocket_ == net::kInvalidSocket || net::Bind(listenSocket_, port) != 0) {
        SetLastErrorText("Binding socket failed！");
        net::CloseSocket(listenSocket_);
        listenSocket_ = net::kInvalidSocket;
        started_ = false;
        return 0;
    }
    // A device that stops reading leaves the system's send buffer of its connection full;
    // fixed at this size it cannot grow to megabytes, so what a stuck device holds stays
    // near its backlog bound. A modem link never has this much in flight.
    net::SetSendBufferBytes(listenSocket_, kSocketSendBufferBytes);
    net::Listen(listenSocket_, kListenBacklog);
    port_ = std::make_unique<net::CompletionPort>(*clock_.load());
    net::Associate(*port_, listenSocket_, 0);
    acceptEvent_.Reset();
    repostEvent_.Reset();
    repostCounter_ = 0;
    net::SelectAcceptEvent(listenSocket_, &acceptEvent_);
    {
        std::lock_guard<std::mutex> g(dataQueueLock_);
        dataQueue_.Clear();
    }
    listenThread_ = std::thread([this] { ListenThread(); });
    return 1;
}

void CIOCPServer::Stop()
{
    std::lock_guard<std::mutex> life(lifecycleLock_);
    if (!started_)
        return;
    shutdown_ = true;
    acceptEvent_.Set();
    if (listenThread_.joinable())
        listenThread_.join();
    {
        std::lock_guard<std::mutex> r(registrationLock_);
        keyConnectionMap_.clear();
        socketKeyMap_.clear();
        std::lock_guard<std::mutex> d(deviceListLock_);
        deviceList_.Clear();
    }
    started_ = false;
}

// ---- pools ------------------------------------------------------------------------

IoBuffer* CIOCPServer::TakeIoBuffer(int n)
{
    if (n > kIoBufferSize || n < 0)
        return nullptr;
    IoBuffer* b = nullptr;
    {
        std::lock_guard<std::mutex> g(bufferPoolLock_);
        if (freeBuffers_) {
            b = freeBuffers_;
            freeBuffers_ = b->next;
            --freeBufferCount_;
        }
    }
    if (!b) {
        b = static_cast<IoBuffer*>(std::calloc(1, sizeof(IoBuffer)));
        if (!b)
            return nullptr;
    }
    b->next = nullptr;
    b->acceptSocket = net::kInvalidSocket;
    b->data = b->area;
    b->length = n;
    return b;
}

void CIOCPServer::ReturnIoBuffer(IoBuffer* b)
{
    if (!b)
        return;
    {
        std::lock_guard<std::mutex> g(bufferPoolLock_);
        if (freeBufferCount_ <= maxFreeBuffers_) {
            // Pooled buffers are all zero; only the header and the bytes an operation
            // may have written need clearing again.
            const int32_t used = b->length < 0 ? 0 : (b->length > kIoBufferSize ? kIoBufferSize : b->length);
            std::memset(static_cast<void*>(b), 0, offsetof(IoBuffer, area));
            std::memset(b->area, 0, size_t(used));
            b->next = freeBuffers_;
            freeBuffers_ = b;
            ++freeBufferCount_;
            return;
        }
    }
    std::free(b);
}

void CIOCPServer::FreeIoBufferPool()
{
    std::lock_guard<std::mutex> g(bufferPoolLock_);
    while (IoBuffer* b = freeBuffers_) {
        freeBuffers_ = b->next;
        std::free(b);
    }
    freeBufferCount_ = 0;
}

ConnectionContext* CIOCPServer::TakeConnectionContext(SocketHandle s)
{
    ConnectionContext* c = nullptr;
    {
        std::lock_guard<std::mutex> g(contextPoolLock_);
        if (freeContexts_) {
            c = freeContexts_;
            freeContexts_ = c->next;
            --freeContextCount_;
        }
    }
    if (!c) {
        void* room = std::calloc(1, sizeof(ConnectionContext));
        if (!room)
            return nullptr;
        c = new (room) ConnectionContext;
    }
    c->Clear();
    c->socket = s;
    c->socketNumber = net::SocketNumber(s);
    return c;
}

void CIOCPServer::ReturnConnectionContext(ConnectionContext* c)
{
    // The tables must never name a record that goes back to the pool.
    ForgetConnection(c);
    SocketHandle s;
    IoBuffer* held;
    {
        std::lock_guard<std::mutex> g(c->lock);
        s = c->socket;
        c->socket = net::kInvalidSocket;
        held = c->heldReads;
        c->heldReads = nullptr;
    }
    std::free(c->stream);
    c->stream = nullptr;
    net::CloseSocket(s);
    while (held) {
        IoBuffer* n = held->next;
        ReturnIoBuffer(held);
        held = n;
    }
    {
        std::lock_guard<std::mutex> g(contextPoolLock_);
        if (freeContextCount_ <= maxFreeContexts_) {
            c->Clear();
            c->next = freeContexts_;
            freeContexts_ = c;
            ++freeContextCount_;
            return;
        }
    }
    DeleteContext(c);
}

void CIOCPServer::DeleteContext(ConnectionContext* c)
{
    c->~ConnectionContext();
    std::free(c);
}

void CIOCPServer::FreeContextPool()
{
    std::lock_guard<std::mutex> g(contextPoolLock_);
    while (ConnectionContext* c = freeContexts_) {
        freeContexts_ = c->next;
        DeleteContext(c);
    }
    freeContextCount_ = 0;
}

void CIOCPServer::ForgetConnection(ConnectionContext* c)
{
    std::lock_guard<std::mutex> r(registrationLock_);
    if (!c->registered)
        return;
    c->registered = false;
    auto it = keyConnectionMap_.find(c->registeredKey);
    if (it != keyConnectionMap_.end() && it->second.connection == c) {
        keyConnectionMap_.erase(it);
        std::lock_guard<std::mutex> d(deviceListLock_);
        deviceList_.Remove(c->registeredKey);
    }
    auto sk = socketKeyMap_.find(c->socketNumber);
    if (sk != socketKeyMap_.end() && sk->second == c->registeredKey)
        socketKeyMap_.erase(sk);
}

// ---- connection list and pending accepts -----------------------------------------

int CIOCPServer::AddConnection(ConnectionContext* c)
{
    std::lock_guard<std::mutex> g(connectionListLock_);
    c->prev = nullptr;
    c->next = connections_;
    if (connections_)
        connections_->prev = c;
    connections_ = c;
    c->listed = true;
    ++connectionCount_;
    return 1;
}

void CIOCPServer::CloseConnection(ConnectionContext* c)
{
    if (!c)
        return;
    {
        std::lock_guard<std::mutex> g(connectionListLock_);
        if (c->listed) {
            if (c->prev)
                c->prev->next = c->next;
            else
                connections_ = c->next;
            if (c->next)
                c->next->prev = c->prev;
            c->next = c->prev = nullptr;
            c->listed = false;
            --connectionCount_;
        }
    }
    std::lock_guard<std::mutex> g(c->lock);
    if (c->socket != net::kInvalidSocket) {
        net::CloseSocket(c->socket);
        c->socket = net::kInvalidSocket;
    }
    c->closing = true;
}

void CIOCPServer::CloseAllConnections()
{
    std::lock_guard<std::mutex> g(connectionListLock_);
    for (ConnectionContext* c = connections_; c;) {
        ConnectionContext* n = c->next;
        c->next = c->prev = nullptr;
        c->listed = false;
        {
            // Once its socket is closed a worker may return the record at any moment.
            std::lock_guard<std::mutex> cg(c->lock);
            if (c->socket != net::kInvalidSocket) {
                net::CloseSocket(c->socket);
                c->socket = net::kInvalidSocket;
            }
            c->closing = true;
        }
        c = n;
    }
    connections_ = nullptr;
    connectionCount_ = 0;
}

int CIOCPServer::AddPendingAccept(IoBuffer* b)
{
    std::lock_guard<std::mutex> g(pendingAcceptLock_);
    b->next = pendingAccepts_;
    pendingAccepts_ = b;
    ++pendingAcceptCount_;
    return 1;
}

int CIOCPServer::RemovePendingAccept(IoBuffer* b)
{
    std::lock_guard<std::mutex> g(pendingAcceptLock_);
    for (IoBuffer** p = &pendingAccepts_; *p; p = &(*p)->next) {
        if (*p == b) {
            *p = b->next;
            b->next = nullptr;
            --pendingAcceptCount_;
            return 1;
        }
    }
    return 0;
}

// ---- posting ----------------------------------------------------------------------

int CIOCPServer::PostAcceptRequest(IoBuffer* b)
{
    b->operation = IoAccept;
    b->acceptSocket = net::CreateSocket();
    if (b->acceptSocket == net::kInvalidSocket)
        return 0;
    if (!net::PostAccept(listenSocket_, b->acceptSocket, &b->overlapped, b->data,
                         uint32_t(b->length - kAcceptAddressRoom))) {
        net::CloseSocket(b->acceptSocket);
        b->acceptSocket = net::kInvalidSocket;
        return 0;
    }
    return 1;
}

int CIOCPServer::PostReceive(ConnectionContext* c, IoBuffer* b)
{
    b->operation = IoReceive;
    std::lock_guard<std::mutex> g(c->lock);
    b->sequence = c->nextReadSequence;
    if (c->socket == net::kInvalidSocket || !net::PostRecv(c->socket, &b->overlapped, b->data, uint32_t(b->length)))
        return 0;
    ++c->pendingReceives;
    ++c->nextReadSequence;
    return 1;
}

int CIOCPServer::PostSendRequest(ConnectionContext* c, IoBuffer* b)
{
    b->operation = IoSend;
    std::lock_guard<std::mutex> g(c->lock);
    ++c->pendingSends;
    if (c->socket == net::kInvalidSocket || !net::PostSend(c->socket, &b->overlapped, b->data, uint32_t(b->length))) {
        --c->pendingSends;
        return 0;
    }
    return 1;
}

int CIOCPServer::SendBytes(ConnectionContext* c, const uint8_t* bytes, int n)
{
    if (n > kIoBufferSize || n < 0)
        return 0;
    IoBuffer* b = TakeIoBuffer(n);
    if (!b)
        return 0;
    std::memcpy(b->data, bytes, size_t(n));
    if (!PostSendRequest(c, b)) {
        ReturnIoBuffer(b);
        return 0;
    }
    return 1;
}

IoBuffer* CIOCPServer::NextInOrderRead(ConnectionContext* c, IoBuffer* b)
{
    std::lock_guard<std::mutex> g(c->lock);
    const uint32_t expected = c->nextReadToDeliver.load();
    if (b) {
        if (b->sequence == expected)
            return b;
        IoBuffer** p = &c->heldReads;
        while (*p && (*p)->sequence <= b->sequence)
            p = &(*p)->next;
        b->next = *p;
        *p = b;
    }
    if (c->heldReads && c->heldReads->sequence == expected) {
        IoBuffer* r = c->heldReads;
        c->heldReads = r->next;
        r->next = nullptr;
        return r;
    }
    return nullptr;
}

// ---- dispatch ---------------------------------------------------------------------

void CIOCPServer::FinishDispatch(ConnectionContext* c)
{
    bool release = false;
    {
        std::lock_guard<std::mutex> g(c->lock);
        --c->dispatching;
        if (c->closing && !c->released && c->pendingReceives == 0 && c->pendingSends == 0 && c->dispatching == 0) {
            c->released = true;
            release = true;
        }
    }
    if (release)
        ReturnConnectionContext(c);
}

void CIOCPServer::DispatchAccept(IoBuffer* b, uint32_t bytes)
{
    const SocketHandle s = b->acceptSocket;
    b->acceptSocket = net::kInvalidSocket;
    if (bytes == 0 || shutdown_) {
        net::CloseSocket(s);
    } else if (ConnectionContext* c = TakeConnectionContext(s)) {
        c->dispatching = 1;
        AddConnection(c);
        net::SetLingerZero(s);
        if (!net::Associate(*port_, s, reinterpret_cast<uintptr_t>(c))) {
            CloseConnection(c);
        } else {
            b->length = int32_t(bytes);
            OnDeviceConnected(c, b);
            IoBuffer* nb = TakeIoBuffer(kReceiveBytes);
            if (!nb || !PostReceive(c, nb)) {
                CloseConnection(c);
                ReturnIoBuffer(nb);
            }
        }
        FinishDispatch(c);
    } else {
        net::CloseSocket(s);
    }
    ReturnIoBuffer(b);
    repostCounter_.fetch_add(1);
    repostEvent_.Set();
}

void CIOCPServer::DispatchCompletion(ConnectionContext* c, IoBuffer* b, uint32_t bytes, int error)
{
    if (c) {
        bool closing;
        bool release = false;
        {
            std::lock_guard<std::mutex> g(c->lock);
            if (b->operation == IoReceive)
                --c->pendingReceives;
            else if (b->operation == IoSend)
                --c->pendingSends;
            closing = c->closing;
            if (!closing)
                ++c->dispatching; // keeps the record alive until FinishDispatch
            else if (!c->released && c->pendingReceives == 0 && c->pendingSends == 0 && c->dispatching == 0)
                release = c->released = true;
        }
        if (closing) {
            // Nothing more reaches the device layer; the last one out returns the record.
            if (release)
                ReturnConnectionContext(c);
            ReturnIoBuffer(b);
            return;
        }
    } else {
        RemovePendingAccept(b);
    }

    if (error != 0) {
        if (b->operation == IoAccept || !c) {
            net::CloseSocket(b->acceptSocket);
            b->acceptSocket = net::kInvalidSocket;
            ReturnIoBuffer(b);
            return;
        }
        OnDeviceError(c, b, error);
        CloseConnection(c);
        ReturnIoBuffer(b);
        FinishDispatch(c);
        return;
    }

    if (b->operation == IoAccept || !c) {
        DispatchAccept(b, bytes);
        return;
    }

    if (bytes == 0) {
        // The peer closed (a receive or a send of 0 bytes).
        b->length = 0;
        OnDeviceClosed(c, b);
        CloseConnection(c);
        ReturnIoBuffer(b);
        FinishDispatch(c);
        return;
    }

    if (b->operation == IoSend) {
        b->length = int32_t(bytes);
        OnSendDone(c, b);
        ReturnIoBuffer(b);
        FinishDispatch(c);
        return;
    }

    b->length = int32_t(bytes);
    for (IoBuffer* r = NextInOrderRead(c, b); r; r = NextInOrderRead(c, nullptr)) {
        OnFrameReceived(c, r);
        c->nextReadToDeliver.fetch_add(1);
        ReturnIoBuffer(r);
    }
    IoBuffer* nb = TakeIoBuffer(kReceiveBytes);
    if (!nb || !PostReceive(c, nb)) {
        CloseConnection(c);
        ReturnIoBuffer(nb);
    }
    FinishDispatch(c);
}

// ---- threads ----------------------------------------------------------------------

void CIOCPServer::CompletionWorker()
{
    for (;;) {
        net::Completion cp;
        const bool ok = port_->GetQueuedCompletionStatus(cp, -1);
        if (cp.bytes == net::kStopBytes && cp.overlapped == nullptr)
            break;
        if (!ok && cp.overlapped == nullptr)
            break;
        IoBuffer* b = reinterpret_cast<IoBuffer*>(cp.overlapped);
        int error = 0;
        if (!ok) {
            if (b->operation != IoAccept && cp.key == 0) {
                platform::ShowMessageBox("GetQueuedCompletionStatus() return,WorkThread exit,dwkey==0", kBoxCaption);
                break;
            }
            error = b->overlapped.error;
        }
        try {
            DispatchCompletion(reinterpret_cast<ConnectionContext*>(cp.key), b, cp.bytes, error);
        } catch (...) {
        }
    }
    std::lock_guard<std::mutex> g(workerLock_);
    --runningWorkers_;
    workerDone_.notify_all();
}

void CIOCPServer::PostAccepts(int n)
{
    for (int i = 0; i < n; ++i) {
        {
            std::lock_guard<std::mutex> g(pendingAcceptLock_);
            if (pendingAcceptCount_ >= maxPendingAccepts_)
                return;
        }
        if (net::WaitingAccepts(listenSocket_) >= size_t(kMaxWaitingAccepts))
            return;
        IoBuffer* b = TakeIoBuffer(kAcceptBytes);
        if (!b)
            continue;
        AddPendingAccept(b);
        if (!PostAcceptRequest(b)) {
            RemovePendingAccept(b);
            ReturnIoBuffer(b);
        }
    }
}

void CIOCPServer::CloseSilentAccepts()
{
    std::lock_guard<std::mutex> g(pendingAcceptLock_);
    for (IoBuffer* b = pendingAccepts_; b; b = b->next) {
        if (b->acceptSocket == net::kInvalidSocket)
            continue;
        const uint32_t secs = net::ConnectTimeSeconds(b->acceptSocket);
        if (secs != 0xFFFFFFFFu && secs > kSilentSeconds) {
            // Its accept now completes with an error and the buffer comes back.
            net::CloseSocket(b->acceptSocket);
            b->acceptSocket = net::kInvalidSocket;
        }
    }
}

void CIOCPServer::DrainPort()
{
    net::Completion cp;
    for (;;) {
        const bool ok = port_->GetQueuedCompletionStatus(cp, 0);
        if (cp.overlapped == nullptr) {
            if (!ok || cp.bytes != net::kStopBytes)
                return;
            continue; // a stop signal no worker took
        }
        IoBuffer* b = reinterpret_cast<IoBuffer*>(cp.overlapped);
        DispatchCompletion(reinterpret_cast<ConnectionContext*>(cp.key), b, cp.bytes, ok ? 0 : b->overlapped.error);
    }
}

int CIOCPServer::ListenThread()
{
    int result = 0;
    bool started = true;
    for (int i = 0; i < initialAccepts_; ++i) {
        IoBuffer* b = TakeIoBuffer(kAcceptBytes);
        if (!b) {
            started = false;
            result = -1;
            break;
        }
        AddPendingAccept(b);
        if (!PostAcceptRequest(b)) {
            RemovePendingAccept(b);
            ReturnIoBuffer(b);
        }
    }
    std::vector<std::thread> workers;
    if (started) {
        {
            std::lock_guard<std::mutex> g(workerLock_);
            runningWorkers_ = kWorkerCount;
        }
        for (int i = 0; i < kWorkerCount; ++i)
            workers.emplace_back([this] { CompletionWorker(); });

        net::NetEvent* events[2] = {&acceptEvent_, &repostEvent_};
        for (;;) {
            const int r = net::WaitForEvents(events, 2, kListenWaitMs);
            if (shutdown_ || r == net::kWaitFailed)
                break;
            if (r == net::kWaitTimeout) {
                CloseSilentAccepts();
                net::RetryAccept(listenSocket_);
                continue;
            }
            int n = 0;
            if (r == 0)
                n = net::TakeAcceptSignal(listenSocket_) ? kAcceptBurst : 0;
            else if (r == 1)
                n = repostCounter_.exchange(0);
            else {
                platform::ShowMessageBox("An Error Occur in IOCP !!! pls close the orvel and reopen again", kBoxCaption);
                shutdown_ = true;
                break;
            }
            PostAccepts(n);
        }
    }

    CloseAllConnections();
    std::this_thread::yield();
    net::CloseSocket(listenSocket_);
    listenSocket_ = net::kInvalidSocket;
    std::this_thread::yield();
    for (size_t i = 0; i < workers.size(); ++i)
        port_->Post(net::kStopBytes, 0, nullptr);
    bool allEnded;
    {
        std::unique_lock<std::mutex> g(workerLock_);
        allEnded = workerDone_.wait_for(g, std::chrono::milliseconds(kWorkerWaitMs),
                                        [this] { return runningWorkers_ == 0; });
    }
    if (allEnded) {
        for (auto& t : workers)
            t.join();
        // What the workers left behind: aborted operations of the closed sockets, and
        // connections accepted while the stop was under way.
        DrainPort();
        CloseAllConnections();
        DrainPort();
        port_.reset();
    } else {
        // A worker is stuck in a hook: leave it the port rather than free it under it.
        for (auto& t : workers)
            t.detach();
        (void)port_.release();
    }
    FreeIoBufferPool();
    FreeContextPool();
    return result;
}

// ---- operations behind the exports ---------------------------------------------------

int CIOCPServer::SendData(uint32_t key, uint16_t length, const uint8_t* bytes)
{
    SocketHandle s;
    {
        std::lock_guard<std::mutex> r(registrationLock_);
        auto it = keyConnectionMap_.find(key);
        if (it == keyConnectionMap_.end()) {
            SetLastErrorText("The connection with modem has broken！");
            return 0;
        }
        std::lock_guard<std::mutex> g(it->second.connection->lock);
        s = it->second.connection->socket;
    }
    // The socket handle outlives nothing: once the connection is closed it fails the
    // send. The bytes are appended to the connection's output whole, or not at all.
    if ((length > 0 && !bytes) || !net::QueueSend(s, bytes, length, kSendBacklogBytes)) {
        SetLastErrorText("Send failed!");
        return 0;
    }
    return 1;
}

size_t CIOCPServer::BacklogBytes(uint32_t key)
{
    SocketHandle s;
    {
        std::lock_guard<std::mutex> r(registrationLock_);
        auto it = keyConnectionMap_.find(key);
        if (it == keyConnectionMap_.end())
            return 0;
        std::lock_guard<std::mutex> g(it->second.connection->lock);
        s = it->second.connection->socket;
    }
    return net::QueuedSendBytes(s);
}

void CIOCPServer::CloseConnectionByDeviceID(uint32_t key)
{
    std::lock_guard<std::mutex> r(registrationLock_);
    std::lock_guard<std::mutex> d(deviceListLock_);
    auto it = keyConnectionMap_.find(key);
    if (it == keyConnectionMap_.end())
        return;
    ConnectionContext* c = it->second.connection;
    CloseConnection(c);
    c->registered = false;
    deviceList_.Remove(key);
    keyConnectionMap_.erase(it);
}

int CIOCPServer::GetModemCount()
{
    std::lock_guard<std::mutex> d(deviceListLock_);
    return int(deviceList_.Count());
}

int CIOCPServer::GetModemByPosition(int index, ModemInfo* out)
{
    std::lock_guard<std::mutex> d(deviceListLock_);
    ModemEntry e;
    if (out == nullptr || !deviceList_.At(size_t(uint32_t(index)), e))
        return 0;
    *out = e.info;
    return 1;
}

} // namespace quaylink

#include "linkservice/IOCPServer.h"

#include "platform/net/Socket.h"
#include "platform/sys/MessageBox.h"

#include <cstring>
#include <exception>
#include <thread>
#include <utility>

namespace quaylink {

namespace net = platform::net;
using platform::MutexLock;

namespace {

// Runs `f` when the scope ends, also when an exception leaves it.
template <class F>
class ScopeExit {
public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ~ScopeExit() { f_(); }
    // A copy would run the action a second time, for example returning one buffer twice.
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F f_;
};

} // namespace

CIOCPServer::CIOCPServer()
    : contexts_(buffers_), registry_(connections_), acceptor_(buffers_, faults_),
      threads_(
          acceptor_, faults_,
          [this](ConnectionContext* c, IoBuffer* b, uint32_t bytes, int error) { DispatchCompletion(c, b, bytes, error); },
          [this] { StopParts(); }, &CIOCPServer::ReportFault),
      clock_(&platform::SystemClock())
{
}

CIOCPServer::~CIOCPServer()
{
    // A derived class has to stop the server in its own destructor: here its part is already
    // destroyed and the hooks are pure virtual again. This call then finds started_ false and does
    // nothing.
    Stop();
}

void CIOCPServer::SetClock(platform::IClock* clock)
{
    // Null selects the system clock. The port is given the clock that is set when Start runs; a
    // later change reaches only Now().
    clock_.store(clock ? clock : &platform::SystemClock());
}

uint32_t CIOCPServer::Now()
{
    return uint32_t(clock_.load()->UnixTime());
}

uint16_t CIOCPServer::ListeningPort()
{
    MutexLock life(lifecycleLock_);
    return started_ ? acceptor_.ListeningPort() : 0;
}

size_t CIOCPServer::IoBuffersInUse()
{
    return buffers_.InUse();
}

size_t CIOCPServer::QueuedRecords()
{
    return dataQueue_.Size();
}

bool CIOCPServer::HeldAtShare(uint32_t key)
{
    SocketHandle s;
    return registry_.SocketOf(key, s) && dataQueue_.Held(s);
}

void CIOCPServer::SetLastErrorText(const char* text)
{
    lastError_.Set(text);
}

void CIOCPServer::GetLastError(char* buf, int size)
{
    lastError_.CopyTo(buf, size);
}

// ---- start and stop ---------------------------------------------------------------

int CIOCPServer::Start(uint16_t port, int maxConnections, int maxFreeBuffers, int maxFreeContexts, int initialReads)
{
    MutexLock life(lifecycleLock_);
    if (started_) {
        SetLastErrorText("Server has started!");
        return 0;
    }
    unread_.maxConnections = maxConnections;
    unread_.initialReads = initialReads;
    buffers_.SetMaxFree(maxFreeBuffers);
    contexts_.SetMaxFree(maxFreeContexts);

    if (const char* failed = acceptor_.Listen(port))
        return FailStart(failed);
    net::CompletionPort* cp = threads_.OpenPort(*clock_.load());
    if (!cp)
        return FailStart("Creating completion port failed！");
    if (const char* failed = acceptor_.Attach(*cp))
        return FailStart(failed);
    dataQueue_.Clear();
    if (const char* failed = threads_.Start())
        return FailStart(failed);
    started_ = true;
    return 1;
}

int CIOCPServer::FailStart(const char* text)
{
    // Serves every stage of a start, since closing a port that was never opened, or that a failed
    // thread start has already closed, only resets an empty pointer.
    acceptor_.Close();
    threads_.ClosePort();
    SetLastErrorText(text);
    return 0;
}

void CIOCPServer::Stop()
{
    MutexLock life(lifecycleLock_);
    if (!started_)
        return;
    // The threads end before the tables are emptied; the other way round, a hook still running on
    // a worker could register a device in a table just cleared.
    threads_.Stop();
    registry_.Clear();
    started_ = false;
}

void CIOCPServer::StopParts()
{
    connections_.CloseAllConnections();
    std::this_thread::yield();
    acceptor_.Close();
    std::this_thread::yield();
    if (threads_.EndWorkers()) {
        // Connections accepted while the stop was under way, and what their close leaves.
        connections_.CloseAllConnections();
        threads_.DrainPort();
        threads_.ClosePort();
    }
    buffers_.FreeIoBufferPool();
    contexts_.FreeContextPool();
}

void CIOCPServer::ReportFault(ServiceThreads::Fault fault)
{
    const char* text = fault == ServiceThreads::Fault::ListenWaitFailed
                           ? "An Error Occur in IOCP !!! pls close the orvel and reopen again"
                           : "GetQueuedCompletionStatus() return,WorkThread exit,dwkey==0";
    platform::ShowMessageBox(text, "Quaylink");
}

// ---- connections ------------------------------------------------------------------

void CIOCPServer::CloseConnection(ConnectionContext* c)
{
    connections_.CloseConnection(c);
}

int CIOCPServer::SendBytes(ConnectionContext* c, const uint8_t* bytes, int n)
{
    if (n > kIoBufferSize || n < 0)
        return 0;
    IoBuffer* b = buffers_.TakeIoBuffer(n);
    if (!b)
        return 0;
    std::memcpy(b->data, bytes, size_t(n));
    if (faults_.Fails(FaultPoint::SendPost) || !c->PostSendRequest(b)) {
        buffers_.ReturnIoBuffer(b);
        return 0;
    }
    return 1;
}

void CIOCPServer::PostNextReceive(ConnectionContext* c)
{
    IoBuffer* nb = buffers_.TakeIoBuffer(kReceiveBytes);
    // A connection without a posted receive would stay open but never be heard again, so a missing
    // buffer and a failed post both close it.
    if (!nb || !c->PostReceive(nb)) {
        CloseConnection(c);
        buffers_.ReturnIoBuffer(nb);
    }
}

void CIOCPServer::FinishDispatch(ConnectionContext* c)
{
    if (c->FinishDispatch())
        ReturnConnectionContext(c);
}

void CIOCPServer::ReturnConnectionContext(ConnectionContext* c)
{
    // The tables must never name a record that goes back to the pool.
    registry_.ForgetConnection(c);
    contexts_.ReturnConnectionContext(c);
}

// ---- dispatch ---------------------------------------------------------------------

void CIOCPServer::DispatchAccept(IoBuffer* b, uint32_t bytes)
{
    const SocketHandle s = b->acceptSocket;
    b->acceptSocket = net::kInvalidSocket;
    // However the accept ends, its buffer goes back and the listen thread replaces it.
    ScopeExit accepted([this, b] {
        buffers_.ReturnIoBuffer(b);
        acceptor_.AcceptCompleted();
    });
    if (bytes == 0 || threads_.ShuttingDown()) {
        net::CloseSocket(s);
        return;
    }
    ConnectionContext* c = contexts_.TakeConnectionContext(s);
    if (!c) {
        net::CloseSocket(s);
        return;
    }
    c->BeginDispatch();
    connections_.AddConnection(c);
    const int thrown = std::uncaught_exceptions();
    ScopeExit dispatched([this, c, thrown] {
        if (std::uncaught_exceptions() > thrown)
            CloseConnection(c);   // a hook threw: the worker reports it
        FinishDispatch(c);
    });
    // Every close of the socket is abortive from now on.
    if (!net::SetLingerZero(s) || !net::Associate(threads_.Port(), s, reinterpret_cast<uintptr_t>(c))) {
        CloseConnection(c);
        return;
    }
    b->length = int32_t(bytes);
    OnDeviceConnected(c, b);
    PostNextReceive(c);
}

void CIOCPServer::DispatchCompletion(ConnectionContext* c, IoBuffer* b, uint32_t bytes, int error)
{
    if (c) {
        bool release;
        if (c->CountCompletion(b->operation, release)) {
            // Closed: nothing more reaches the device layer; the last one out returns it.
            if (release)
                ReturnConnectionContext(c);
            buffers_.ReturnIoBuffer(b);
            return;
        }
    } else {
        acceptor_.RemovePendingAccept(b);
    }

    if (b->operation == IoAccept || !c) {
        if (error != 0) {
            // No replacement is counted for an accept that failed.
            net::CloseSocket(b->acceptSocket);
            b->acceptSocket = net::kInvalidSocket;
            buffers_.ReturnIoBuffer(b);
            return;
        }
        DispatchAccept(b, bytes);
        return;
    }

    // The record lives until the dispatch ends; a connection whose hook threw is closed
    // before that (the worker reports what was thrown). A buffer handed to a hook goes
    // back to the pool however the hook ends.
    const int thrown = std::uncaught_exceptions();
    ScopeExit dispatched([this, c, thrown] {
        if (std::uncaught_exceptions() > thrown)
            CloseConnection(c);
        FinishDispatch(c);
    });
    if (error != 0) {
        ScopeExit returned([this, b] { buffers_.ReturnIoBuffer(b); });
        OnDeviceError(c, b, error);
        CloseConnection(c);
        return;
    }
    if (bytes == 0) {
        // The peer closed (a receive or a send of 0 bytes).
        ScopeExit returned([this, b] { buffers_.ReturnIoBuffer(b); });
        b->length = 0;
        OnDeviceClosed(c, b);
        CloseConnection(c);
        return;
    }
    b->length = int32_t(bytes);
    if (b->operation == IoSend) {
        ScopeExit returned([this, b] { buffers_.ReturnIoBuffer(b); });
        OnSendDone(c, b);
        return;
    }
    for (IoBuffer* r = c->NextInOrderRead(b); r; r = c->NextInOrderRead(nullptr)) {
        ScopeExit returned([this, r] { buffers_.ReturnIoBuffer(r); });
        OnFrameReceived(c, r);
        c->nextReadToDeliver.fetch_add(1);
    }
    PostNextReceive(c);
}

// ---- operations behind the exports ---------------------------------------------------

int CIOCPServer::SendData(uint32_t key, uint16_t length, const uint8_t* bytes)
{
    SocketHandle s;
    if (!registry_.SocketOf(key, s)) {
        SetLastErrorText("The connection with modem has broken！");
        return 0;
    }
    // A closed connection's socket handle fails the send. The bytes are appended to the
    // connection's output whole, or not at all.
    if ((length > 0 && !bytes) || !net::QueueSend(s, bytes, length, kSendBacklogBytes)) {
        // Also reached when the backlog is full: with 262,000 bytes waiting, a frame of 300 would
        // pass the limit of 262,144 and is refused whole.
        SetLastErrorText("Send failed!");
        return 0;
    }
    return 1;
}

size_t CIOCPServer::BacklogBytes(uint32_t key)
{
    SocketHandle s;
    // 0 stands both for an unknown device and for one with nothing waiting.
    return registry_.SocketOf(key, s) ? net::QueuedSendBytes(s) : 0;
}

void CIOCPServer::CloseConnectionByDeviceID(uint32_t key)
{
    registry_.CloseConnectionByDeviceID(key);
}

int CIOCPServer::GetModemCount()
{
    return registry_.GetModemCount();
}

int CIOCPServer::GetModemByPosition(int index, ModemInfo* out)
{
    return registry_.GetModemByPosition(index, out);
}

} // namespace quaylink

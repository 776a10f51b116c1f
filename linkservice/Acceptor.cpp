#include "linkservice/Acceptor.h"

#include "platform/net/DescriptorLimit.h"
#include "platform/net/Socket.h"

namespace quaylink {

namespace net = platform::net;

namespace {
constexpr int kListenBacklog = 200;
// Accepts posted when a connection waits for one.
constexpr int kAcceptBurst = 100;
// A device that stops reading leaves the system's send buffer of its connection full;
// fixed at this size it cannot grow to megabytes, so what a stuck device holds stays
// near its backlog bound. A modem link never has this much in flight.
constexpr int kSocketSendBufferBytes = 64 * 1024;
} // namespace

const char* Acceptor::Listen(uint16_t port)
{
    // Accepts that hold a silent connection each take a descriptor; with a reserve for
    // the connections themselves and the library's own, that is their bound.
    const uint64_t descriptors = net::RaiseDescriptorLimit(50000);
    maxPendingAccepts_ = descriptors > 2 * kMaxWaitingAccepts ? int(descriptors / 2) : kMaxWaitingAccepts;

    const SocketHandle s = net::CreateSocket();
    const char* failed = nullptr;
    if (s == net::kInvalidSocket || net::Bind(s, port) != 0)
        failed = "Binding socket failed！";
    else if (!net::SetSendBufferBytes(s, kSocketSendBufferBytes))
        failed = "Setting send buffer failed！";
    else if (net::Listen(s, kListenBacklog) != 0)
        failed = "Listening on socket failed！";
    if (failed) {
        net::CloseSocket(s);
        return failed;
    }
    listenSocket_ = s;
    acceptEvent_.Reset();
    repostEvent_.Reset();
    repostCounter_ = 0;
    return nullptr;
}

const char* Acceptor::Attach(net::CompletionPort& port)
{
    const SocketHandle s = listenSocket_;
    if (!net::Associate(port, s, 0))
        return "Associating socket with completion port failed！";
    if (!acceptEvent_.Valid() || !repostEvent_.Valid() || !net::SelectAcceptEvent(s, &acceptEvent_))
        return "Selecting accept event failed！";
    return nullptr;
}

void Acceptor::Close()
{
    net::CloseSocket(listenSocket_.exchange(net::kInvalidSocket));
}

uint16_t Acceptor::ListeningPort()
{
    return net::LocalPort(listenSocket_);
}

int Acceptor::AddPendingAccept(IoBuffer* b)
{
    pendingAccepts_.Push(b);
    return 1;
}

int Acceptor::RemovePendingAccept(IoBuffer* b)
{
    return pendingAccepts_.Remove(b) ? 1 : 0;
}

int Acceptor::PostAcceptRequest(IoBuffer* b)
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

bool Acceptor::PostOneAccept()
{
    IoBuffer* b = buffers_.TakeIoBuffer(kAcceptBytes);
    if (!b)
        return false;
    AddPendingAccept(b);
    if (!PostAcceptRequest(b)) {
        RemovePendingAccept(b);
        buffers_.ReturnIoBuffer(b);
    }
    return true;
}

bool Acceptor::PostInitialAccepts()
{
    for (int i = 0; i < initialAccepts_; ++i)
        if (faults_.Fails(FaultPoint::InitialAccept) || !PostOneAccept())
            return false;
    return true;
}

void Acceptor::PostAccepts(int n)
{
    for (int i = 0; i < n; ++i) {
        if (pendingAccepts_.Count() >= size_t(maxPendingAccepts_.load()))
            return;
        if (net::WaitingAccepts(listenSocket_) >= size_t(kMaxWaitingAccepts))
            return;
        PostOneAccept();   // without a buffer this one is skipped
    }
}

void Acceptor::CloseSilentAccepts()
{
    pendingAccepts_.ForEach([](IoBuffer* b) {
        if (b->acceptSocket == net::kInvalidSocket)
            return;
        const uint32_t secs = net::ConnectTimeSeconds(b->acceptSocket);
        if (secs != net::kNotConnected && secs > kSilentSeconds) {
            // Its accept now completes with an error and the buffer comes back.
            net::CloseSocket(b->acceptSocket);
            b->acceptSocket = net::kInvalidSocket;
        }
    });
}

void Acceptor::OnAcceptWaiting()
{
    if (net::TakeAcceptSignal(listenSocket_))
        PostAccepts(kAcceptBurst);
}

void Acceptor::OnAcceptsCompleted()
{
    PostAccepts(repostCounter_.exchange(0));
}

void Acceptor::OnListenIdle()
{
    CloseSilentAccepts();
    net::RetryAccept(listenSocket_);
}

void Acceptor::AcceptCompleted()
{
    repostCounter_.fetch_add(1);
    repostEvent_.Set();
}

} // namespace quaylink

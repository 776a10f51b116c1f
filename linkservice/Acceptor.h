// Acceptor: the listen socket and the accepts posted on it. An accept completes only once
// its client has sent its first bytes (or closed), so a connection costs no read until
// then; accepts whose client stays silent too long are closed. Its functions run on the
// thread that starts the server (Listen, Attach), on the listen thread (the accept policy,
// Close) and on the workers (RemovePendingAccept, AcceptCompleted), as each says.
#pragma once

#include "linkservice/BufferPool.h"
#include "linkservice/IoBuffer.h"
#include "linkservice/LockedList.h"
#include "linkservice/LockOrder.h"
#include "linkservice/TestFaults.h"
#include "platform/net/CompletionPort.h"
#include "platform/net/NetEvent.h"

#include <atomic>
#include <cstdint>

namespace quaylink {

class Acceptor {
public:
    Acceptor(BufferPool& buffers, TestFaults& faults) : buffers_(buffers), faults_(faults) {}
    ~Acceptor() { Close(); }
    Acceptor(const Acceptor&) = delete;
    Acceptor& operator=(const Acceptor&) = delete;

    // Opens the listen socket on `port` of every local address and listens. Null when it
    // listens; else the last-error text of the step that failed, with the socket closed.
    const char* Listen(uint16_t port);
    // Makes the accepts complete on `port` (key 0: accept completions come without a
    // connection) and lets AcceptEvent tell of connections that wait for an accept.
    // Null, or the last-error text of the step that failed.
    const char* Attach(platform::net::CompletionPort& port);
    // Closes the listen socket; its accepts complete with an error. Any thread.
    void Close();
    // The port the listen socket is bound to, 0 when there is none. Thread safe.
    uint16_t ListeningPort();

    // Listen thread: posts the initial accepts; false when a buffer cannot be taken (those
    // posted already stay pending until the listen socket is closed).
    bool PostInitialAccepts();

    // The accept policy, one call for each wake of the listen thread.
    // The two events it waits on: a connection waits for an accept (also set to wake the
    // listen thread for the stop), and accepts have completed. Thread safe.
    platform::net::NetEvent& AcceptEvent() { return acceptEvent_; }
    platform::net::NetEvent& RepostEvent() { return repostEvent_; }
    // Listen thread: AcceptEvent was set; when a connection waited, posts a burst of accepts.
    void OnAcceptWaiting();
    // Listen thread: RepostEvent was set; replaces the accepts completed since the last call.
    void OnAcceptsCompleted();
    // Listen thread: no event for a while; closes the silent accepts and accepts again
    // after the process ran out of descriptors.
    void OnListenIdle();
    // Worker: an accept has completed; the listen thread posts its replacement.
    void AcceptCompleted();

    // Worker: unlinks a completed accept; 1 when it was pending, else 0.
    int RemovePendingAccept(IoBuffer* b);

private:
    int AddPendingAccept(IoBuffer* b);
    int PostAcceptRequest(IoBuffer* b);
    // Takes a buffer and posts it as an accept; false when no buffer can be taken.
    bool PostOneAccept();
    // Posts up to n accepts, while fewer than the maximum are pending and fewer than
    // kMaxWaitingAccepts still wait for a connection.
    void PostAccepts(int n);
    // Closes accepted sockets silent for more than kSilentSeconds; their accepts then
    // complete with an error.
    void CloseSilentAccepts();

    BufferPool& buffers_;
    TestFaults& faults_;
    LockedList<IoBuffer> pendingAccepts_{lockorder::kPendingAccepts};
    std::atomic<SocketHandle> listenSocket_{platform::net::kInvalidSocket};
    int initialAccepts_ = 10;
    // Set from the descriptor limit by Listen.
    std::atomic<int> maxPendingAccepts_{100};
    platform::net::NetEvent acceptEvent_;
    platform::net::NetEvent repostEvent_;
    std::atomic<int> repostCounter_{0};   // accepts completed since the last reposting
};

} // namespace quaylink

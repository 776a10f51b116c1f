// The states behind socket handles; inside the socket layer only.
//
// States live in a table of fixed slots that is never shrunk, so that an epoll event or a
// handle that outlived its socket finds a slot whose generation has moved on and is
// ignored. A handle is the slot's generation (high 32 bits) and its index (low 32 bits).
//
// Locks: every socket has its lock (`mu`), and a listen socket also the lock of its accept
// side (`acceptMu`: the queue of posted accepts and what the listen thread is told). A
// listen socket's acceptMu is taken before any socket's mu; nobody holds two mu at once.
// Every system call on a descriptor is made under its socket's lock, and none waits.
#pragma once

#include "platform/net/CompletionPort.h"
#include "platform/net/NetEvent.h"
#include "platform/net/OutputBuffer.h"
#include "platform/sys/Mutex.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace platform::net::detail {

// The socket layer's place in its users' lock orders (platform/sys/Mutex.h): below every
// lock of theirs, a listen socket's accept lock, then one socket's lock, and last the
// completion port's queue lock (CompletionPort.h).
inline constexpr LockRank kAcceptLockRank{70, "a listen socket's accept lock"};
inline constexpr LockRank kSocketLockRank{80, "a socket's lock"};

enum class Kind : uint8_t { Fresh, Listener, Stream };

struct SocketState {
    Mutex acceptMu ACQUIRED_BEFORE(mu){kAcceptLockRank};
    Mutex mu{kSocketLockRank};

    uint32_t gen GUARDED_BY(mu) = 1;
    bool live GUARDED_BY(mu) = false;
    bool closed GUARDED_BY(mu) = false;
    // A listen socket's kind, descriptor and port change only under both its locks, so
    // its accept side reads them under acceptMu alone (see ListenerView).
    Kind kind GUARDED_BY(mu) = Kind::Fresh;
    int fd GUARDED_BY(mu) = -1;
    CompletionPort* port GUARDED_BY(mu) = nullptr;
    uintptr_t key GUARDED_BY(mu) = 0;
    bool inEpoll GUARDED_BY(mu) = false;
    // Readiness as the edge-triggered events last told it.
    bool readable GUARDED_BY(mu) = false;
    bool writable GUARDED_BY(mu) = false;
    Overlapped* recvOv GUARDED_BY(mu) = nullptr;
    // Receives wait (posted, not read) while set: the peer is held by TCP's flow control.
    bool recvHeld GUARDED_BY(mu) = false;
    OutputBuffer output GUARDED_BY(mu);

    // Accept socket: its posted accept, first waiting in the listener's queue (fd < 0),
    // then waiting for the first read (fd >= 0).
    SocketHandle listener GUARDED_BY(mu) = kInvalidSocket;
    Overlapped* acceptOv GUARDED_BY(mu) = nullptr;
    bool connected GUARDED_BY(mu) = false;
    uint64_t connectedAtMs GUARDED_BY(mu) = 0;

    // Listen socket's accept side.
    std::vector<SocketHandle> accepts GUARDED_BY(acceptMu);     // posted accepts, in order
    std::vector<SocketHandle> connecting GUARDED_BY(acceptMu);  // accepted, first read not yet in
    NetEvent* acceptEvent GUARDED_BY(acceptMu) = nullptr;
    bool acceptSignal GUARDED_BY(acceptMu) = false;
    bool starved GUARDED_BY(acceptMu) = false;

    // True while this slot holds the live socket of handle `h`.
    bool Holds(SocketHandle h) const REQUIRES(mu) { return live && !closed && gen == uint32_t(h >> 32); }
    // Makes a released slot a fresh socket.
    void ResetForUse() REQUIRES(acceptMu, mu);
};

// The slot of a handle; a slot that is never live for a handle that names none.
SocketState& Slot(SocketHandle h);
// A fresh socket in a free slot; kInvalidSocket when the table is full. Thread safe.
SocketHandle AllocSocket();
// Puts the slot of a closed socket back for reuse. Thread safe.
void ReleaseSlot(SocketHandle h);

// Holds one of a socket's locks for its scope and tells whether the handle still names
// the live socket: its lock, or the accept side of a listen socket (for which it must
// also be listening).
class SCOPED_CAPABILITY SocketLock {
public:
    struct AcceptSide {};
    SocketLock(SocketState& s, SocketHandle h) ACQUIRE(s.mu);
    SocketLock(SocketState& s, SocketHandle h, AcceptSide) ACQUIRE(s.acceptMu);
    ~SocketLock() RELEASE();
    SocketLock(const SocketLock&) = delete;
    SocketLock& operator=(const SocketLock&) = delete;

    bool Live() const { return live_; }

private:
    Mutex& held_;
    bool live_;
};

// What the accept side of a listen socket reads of its stream side: stable while its
// acceptMu is held, since they change only under both locks.
struct ListenerView {
    int fd;
    CompletionPort* port;
    uintptr_t key;
};
ListenerView ViewOf(SocketState& l) REQUIRES(l.acceptMu);

// Completes an operation on `port` under `key`.
void Finish(CompletionPort* port, uintptr_t key, Overlapped* ov, uint32_t bytes, int error);

// The listen socket that ran out of descriptors, if any: a close retries its accepts.
extern std::atomic<SocketHandle> gStarvedListener;

// Gives waiting connections to the posted accepts of listen socket `l` (handle lh).
void TryAccept(SocketState& l, SocketHandle lh) REQUIRES(l.acceptMu);
// Reads into a pending receive or first read.
void DoRead(SocketState& s, Overlapped*& pending) REQUIRES(s.mu);
// Ends the posted sends with `error` and drops what waits for the system.
void FailSends(SocketState& s, int error) REQUIRES(s.mu);
// True while the accept socket `ah` still waits for its first read on listener lh.
bool StillConnecting(SocketHandle ah, SocketHandle lh);

// Closing. CloseLocked ends what is pending on the socket with kErrorAborted and closes
// its descriptor (the slot's generation moves on: every handle of it is stale now); true
// when it had one. ForgetAccept takes the accept socket `ah` out of the listener's queue.
// CloseListener closes a listen socket and ends its accepts. RetryStarved lets a listen
// socket that ran out of descriptors try again once one came free.
bool CloseLocked(SocketState& s) REQUIRES(s.mu);
void ForgetAccept(SocketState& l, SocketHandle ah) REQUIRES(l.acceptMu);
void CloseListener(SocketState& l, SocketHandle lh);
void RetryStarved();

} // namespace platform::net::detail

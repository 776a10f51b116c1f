// ConnectionContext: one accepted connection. Its address is the completion key of
// everything done on its socket. It counts what is posted on it, keeps reads that complete
// ahead of their turn, and lives until the last of its operations has completed after it
// was closed; then it goes back to the pool (see CIOCPServer).
#pragma once

#include "linkservice/IoBuffer.h"
#include "linkservice/LockedList.h"
#include "linkservice/LockOrder.h"
#include "platform/sys/Mutex.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace quaylink {

class DeviceRegistry;

struct ConnectionContext {
    // Kept across reuse. Taken after the connection list's lock, and before the socket
    // layer's locks (PostReceive holds it while it posts).
    platform::Mutex lock ACQUIRED_AFTER(LockedList<ConnectionContext>::lock){lockorder::kConnection};

    SocketHandle socket GUARDED_BY(lock);   // invalid (all ones) once closed
    // Unguarded: written before the record is listed (no other thread has it yet) and
    // read-only while it is; the analysis cannot express "before publication".
    uint32_t socketNumber;                   // the socket's 32-bit number, set before the
                                             // record is listed and kept after the close
    SocketHandle socketHandle;               // the same as a handle: names the connection's
                                             // records in the data queue (never reused)
    bool closing GUARDED_BY(lock);           // closed by the server: no further hook
    int32_t pendingReceives GUARDED_BY(lock);
    int32_t pendingSends GUARDED_BY(lock);
    int32_t dispatching GUARDED_BY(lock);    // completions of it being dispatched now
    bool released GUARDED_BY(lock);          // on its way back to the pool
    uint32_t nextReadSequence GUARDED_BY(lock);
    std::atomic<uint32_t> nextReadToDeliver;
    IoBuffer* heldReads GUARDED_BY(lock);    // ascending sequence numbers
    // The stream splitter's buffer (kIoBufferSize bytes, allocated at its first use) and
    // positions; the server never uses them. Unguarded: only the worker that dispatches the
    // connection's reads in order touches them.
    uint32_t streamReadPos;
    uint32_t streamWritePos;
    uint8_t* stream = nullptr;
    // Links in the connection list or the free pool (LockedList). Guarded by the lock of
    // the list that holds the record, which the analysis cannot name from here.
    ConnectionContext* next;
    ConnectionContext* prev;
    const void* list;

    ~ConnectionContext() { std::free(stream); }
    // Everything but the lock and the stream buffer, for a record not in use.
    void Clear() EXCLUDES(lock);

    // Posts `b` as the connection's next receive; 1 posted, 0 not (closed, or the socket
    // refused it). Thread safe.
    int PostReceive(IoBuffer* b) EXCLUDES(lock);
    // Posts the send of b's bytes; 1 posted, 0 not. Thread safe.
    int PostSendRequest(IoBuffer* b) EXCLUDES(lock);
    // The read to deliver next: `b` when it is the one, else the first held read if that
    // is; null when the next one has not completed yet (`b` is then held). On the worker
    // that dispatches the connection's reads.
    IoBuffer* NextInOrderRead(IoBuffer* b) EXCLUDES(lock);

    // A completion of the connection: counts it (receive or send) and, while the
    // connection is open, keeps the record alive until FinishDispatch (result false).
    // Once it is closing nothing more reaches the device layer (result true); `release`
    // then tells whether the caller is the last one out and returns the record.
    bool CountCompletion(uint32_t operation, bool& release) EXCLUDES(lock);
    // Keeps the record alive for the dispatch of its first read.
    void BeginDispatch() EXCLUDES(lock);
    // Ends a dispatch; true when the caller is the last one out of a closed connection
    // and returns the record.
    bool FinishDispatch() EXCLUDES(lock);
    // Closes the socket if it is still open and marks the connection closing: no hook is
    // called for it from now on. Thread safe.
    void CloseSocket() EXCLUDES(lock);
    // The socket (invalid once closed). Thread safe.
    SocketHandle Socket() EXCLUDES(lock);
    // For the return to the pool: the socket (now marked invalid) and the held reads (now
    // none). Thread safe.
    SocketHandle TakeSocket(IoBuffer*& held) EXCLUDES(lock);

private:
    // The device layer's: read and written by DeviceRegistry under its RegistrationLock
    // only (through its REQUIRES accessors). Not GUARDED_BY: the lock is the registry's,
    // which the analysis cannot name from here; the accessors carry the rule instead.
    friend class DeviceRegistry;
    bool registered;
    uint32_t registeredKey;
};

} // namespace quaylink

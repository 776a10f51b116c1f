// IoBuffer: one overlapped operation of the server with its data. A completion's
// overlapped record is the buffer itself.
#pragma once

#include "linkservice/Limits.h"
#include "platform/net/CompletionPort.h"

#include <cstdint>

namespace quaylink {

using platform::net::SocketHandle;

enum IoOperation : uint32_t { IoAccept = 1, IoSend = 2, IoReceive = 3 };

struct IoBuffer {
    platform::net::Overlapped overlapped;   // first: a completion's record is the buffer
    SocketHandle acceptSocket;               // an accept's new socket; invalid once closed
    uint8_t* data;                           // start of the data area
    int32_t length;                          // size asked for, then the bytes completed
    uint32_t sequence;                       // of a receive
    uint32_t operation;                      // IoOperation
    // Links in the free pool or the pending accepts (LockedList); `next` also in a
    // connection's held reads. Guarded by the lock of the list that holds the buffer (or
    // the connection's lock), which the analysis cannot name from here.
    IoBuffer* next;
    IoBuffer* prev;
    const void* list;
    uint8_t area[kIoBufferSize];
};

} // namespace quaylink

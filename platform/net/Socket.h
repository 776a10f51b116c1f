// Overlapped TCP sockets on a completion port (IPv4). A socket is a handle; every
// operation that is posted completes later on the port the socket is associated with,
// with its byte count or an error code. Closing a socket completes its pending
// operations with kErrorAborted. A stale or closed handle fails every call. Every result
// says whether the call did its work, and none may be dropped.
#pragma once

#include "platform/net/CompletionPort.h"
#include "platform/net/NetEvent.h"

#include <cstddef>
#include <cstdint>

namespace platform::net {

// A new socket. It gets its descriptor when it is bound (listen socket) or when a
// posted accept hands it a connection (accept socket). Thread safe.
[[nodiscard]] SocketHandle CreateSocket();

// Closes the socket (abortively when SetLingerZero was set); its pending operations
// complete with kErrorAborted. Thread safe.
void CloseSocket(SocketHandle s);

// Binds to `port` on every local address (address reuse on). 0 or an errno. Thread safe.
[[nodiscard]] int Bind(SocketHandle s, uint16_t port);
// Starts listening with `backlog`. 0 or an errno. Thread safe.
[[nodiscard]] int Listen(SocketHandle s, int backlog);
// The local port of a bound socket, 0 if none. Thread safe.
[[nodiscard]] uint16_t LocalPort(SocketHandle s);

// Associates the socket with `port`: its operations complete there under `key`. For an
// accept socket whose accept has completed this hands it over to its own key. Thread safe.
[[nodiscard]] bool Associate(CompletionPort& port, SocketHandle s, uintptr_t key);

// Posts an accept on `listen` (associated) into the unused socket `accept`. It completes
// only once the client has sent its first bytes (up to recvLen into `buffer`) or closed
// (0 bytes); completion key: the listen socket's. Thread safe.
[[nodiscard]] bool PostAccept(SocketHandle listen, SocketHandle accept, Overlapped* ov, uint8_t* buffer, uint32_t recvLen);

// Posts a receive of up to `length` bytes; completes with the count (0: the peer closed).
// One receive at a time per socket. Thread safe.
[[nodiscard]] bool PostRecv(SocketHandle s, Overlapped* ov, uint8_t* buffer, uint32_t length);

// Holds the socket's receives: one posted from now on waits (pending, nothing read) until
// ResumeReceives, so what the peer sends stays with the system, and TCP's flow control
// stops the peer once the socket's receive buffer is full. A close still ends the held
// receive with kErrorAborted. A stale handle is ignored. Thread safe.
void HoldReceives(SocketHandle s);
// Ends the hold; a receive that waits is done now if the socket holds data. Thread safe.
void ResumeReceives(SocketHandle s);

// Posts a send of `length` bytes, copied at once (the caller's bytes are free when this
// returns); completes once all were handed to the system. Sends complete in the order
// posted. False, with nothing taken, when the socket is closed or no room can be had for
// the bytes. Thread safe.
[[nodiscard]] bool PostSend(SocketHandle s, Overlapped* ov, const uint8_t* bytes, uint32_t length);

// Hands `length` bytes to the socket whole, without waiting and without a completion:
// what the system does not take at once waits in the socket's output buffer and leaves
// when the socket can take more, after everything handed over before it (posted sends
// too). False, with nothing taken, when the bytes would bring the waiting bytes above
// `backlogLimit`, when no room can be had for them, or when the socket is closed or a
// write on it failed. Thread safe.
[[nodiscard]] bool QueueSend(SocketHandle s, const uint8_t* bytes, uint32_t length, size_t backlogLimit);
// Bytes that wait in the socket's output buffer (0 for a stale handle). Thread safe.
[[nodiscard]] size_t QueuedSendBytes(SocketHandle s);

// Posted accepts of the listen socket that still wait for a connection. Thread safe.
[[nodiscard]] size_t WaitingAccepts(SocketHandle listen);

// Every later close of the socket is abortive (linger on, 0 seconds). Thread safe.
[[nodiscard]] bool SetLingerZero(SocketHandle s);

// Fixes how much the system buffers for sending on the socket (no growth of its own);
// connections a listen socket accepts take its size. Thread safe.
[[nodiscard]] bool SetSendBufferBytes(SocketHandle s, int bytes);

// What ConnectTimeSeconds gives for a socket that is not connected (all ones).
constexpr uint32_t kNotConnected = 0xFFFFFFFFu;
// Seconds since the accept socket was connected; kNotConnected while it is not. Thread safe.
[[nodiscard]] uint32_t ConnectTimeSeconds(SocketHandle s);

// Signals `event` whenever a connection waits in the listen backlog with no posted
// accept to take it (null: stop signalling). Thread safe.
[[nodiscard]] bool SelectAcceptEvent(SocketHandle listen, NetEvent* event);
// True when a waiting connection was signalled since the last call; clears it. Thread safe.
[[nodiscard]] bool TakeAcceptSignal(SocketHandle listen);
// Tries the accepts again after the process ran out of descriptors. Thread safe.
void RetryAccept(SocketHandle listen);

// The 32-bit socket number of a handle (reused once the socket is closed). Thread safe.
inline uint32_t SocketNumber(SocketHandle s) { return uint32_t(s); }

} // namespace platform::net

// The ranks of the link service's locks: the order that DeviceRegistry.h states, as
// platform::LockRank levels (checked where TESSALY_LOCK_RANKS is on; see Mutex.h). The
// socket layer's locks below them rank in platform/net (SocketTable.h, CompletionPort.h).
#pragma once

#include "platform/sys/Mutex.h"

namespace quaylink::lockorder {

inline constexpr platform::LockRank kLifecycle{10, "the server's lifecycle lock"};
inline constexpr platform::LockRank kRegistration{20, "RegistrationLock"};
inline constexpr platform::LockRank kDeviceList{30, "DeviceListLock"};
inline constexpr platform::LockRank kConnectionList{40, "the connection list's lock"};
inline constexpr platform::LockRank kConnection{50, "a connection's lock"};
// Each taken alone (with none of its rank held), but for the socket layer's below them.
inline constexpr platform::LockRank kDataQueue{60, "DataQueueLock"};
inline constexpr platform::LockRank kLastError{60, "the last-error text's lock"};
inline constexpr platform::LockRank kContextPool{60, "the connection pool's lock"};
inline constexpr platform::LockRank kBufferPool{60, "the buffer pool's lock"};
inline constexpr platform::LockRank kPendingAccepts{60, "the pending accepts' lock"};
inline constexpr platform::LockRank kUserPackets{60, "the user server's packet lock"};
inline constexpr platform::LockRank kUserBlocks{60, "the user server's block pool lock"};
inline constexpr platform::LockRank kStartReport{60, "the listen thread's start lock"};
inline constexpr platform::LockRank kWorkers{60, "the worker count's lock"};

} // namespace quaylink::lockorder

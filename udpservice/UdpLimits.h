// The UDP service's bounds in one place (the README states each figure).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ondrova {

// A record is queued while the queue holds at most this many (so at most 65001).
constexpr size_t kQueueCap = 65000;
// Records of one device waiting in the queue at once; beyond it its datagrams are dropped.
constexpr uint32_t kDeviceQueueShare = 512;
// Registered devices at once; a new ID beyond it is refused (no reply, counted).
constexpr uint32_t kMaxDevices = 100000;
// Device tables are sized for this many at start and double (at a registration) beyond.
constexpr uint32_t kInitialDevices = 16384;
// A device that sends nothing for longer than this is forgotten.
constexpr uint32_t kSilenceSeconds = 1800;
// What is sent to one device's address: a bucket of bytes, full at registration,
// refilled at kSendRateBytes a second up to kSendBurstBytes. A firmware burst of 127
// blocks of 1024 bytes, each escaped at worst to 2080 bytes, fits in one bucket.
constexpr uint32_t kSendBurstBytes = 320 * 1024;
constexpr uint32_t kSendRateBytes = 64 * 1024;
// Records GetNextData takes from the queue at once (handed over one a call).
constexpr size_t kTakeBatch = 16;
// Datagrams taken by one receive call.
constexpr int kReceiveBatch = 64;
// Room of one receive buffer: a datagram longer than a record is seen as longer.
constexpr int kReceiveRoom = 2048;
// The receive thread looks at its stop signal and the silence rule at least this often.
constexpr int kIdleWakeMs = 200;
// Socket receive buffer asked for (and send buffer).
constexpr int kSocketReceiveBuffer = 8 * 1024 * 1024;
// What is sent goes through one of kSendLanes lanes, picked by the address, each a sender
// thread and a queue of this many bytes and datagrams, made at construction; a send that
// finds its lane's queue full is refused. (A firmware burst to one address fits one lane.)
constexpr int kSendLanes = 4;
constexpr size_t kSendLaneBytes = 1024 * 1024;
constexpr size_t kSendLaneDatagrams = 8192;
// A sender that has emptied its queue looks for new sends this long before it sleeps.
constexpr int kSendSpinMicroseconds = 50;
// Datagrams handed to the kernel by one send call.
constexpr int kSendBatch = 64;
// The longest datagram IPv4 carries; a longer send is refused.
constexpr int kMaxDatagram = 65507;
// A send the kernel refuses for want of room is tried again after waiting up to
// kSendWaitMs for room, at most kSendRetries times; then that batch is dropped (counted).
constexpr int kSendRetries = 8;
constexpr int kSendWaitMs = 5;

} // namespace ondrova

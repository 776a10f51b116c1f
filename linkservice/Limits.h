// The link service's numbers in one place: buffer sizes, the queue's and the backlog's
// bounds, the threads and the accepts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quaylink {

// Data area of an I/O buffer; a send of more is refused.
constexpr int kIoBufferSize = 8192;
// The two 32-bit address areas behind an accept's first bytes.
constexpr int kAcceptAddressRoom = 64;
// Bytes of one queued record's read.
constexpr int kMaxRecordBytes = 4096;
// A receive asks for no more than one record holds: bytes that the kernel gathered from
// a burst are handed out as several records rather than one read too long to queue.
constexpr int kReceiveBytes = kMaxRecordBytes;
constexpr int kAcceptBytes = kMaxRecordBytes + kAcceptAddressRoom;
// A record is queued while the queue holds at most this many.
constexpr size_t kQueueCap = 65000;
// Records one connection may have waiting in the queue: at this many it is read no more
// (TCP then holds the device) until the receive side has taken them below half of it.
// A device that behaves has one or two waiting: a report, a heartbeat, an ack that waits
// for its next burst. Reads pile up only while bytes come in faster than the receive
// side takes them, and then each read is a whole 4,096 bytes: a burst of 1,000 data
// reports in one write (35 bytes each, 35 KB) is 9 of them. A record queued behind ten
// connections at their share waits for 160 records of theirs at most.
constexpr uint32_t kConnectionShare = 16;
// An accepted client that stays silent longer than this is closed.
constexpr uint32_t kSilentSeconds = 300;
// Completion workers of one start.
constexpr int kWorkerCount = 4;
// Bytes a connection may hold that its peer has not taken yet: the largest firmware burst
// (127 blocks, each escaped at worst to twice its size) fits whole. A frame that would
// go beyond it is refused at once.
constexpr size_t kSendBacklogBytes = 256 * 1024;
// Posted accepts that wait for a connection at a time. Accepts holding a connection that
// has not sent its first bytes yet do not count: they are bounded by the descriptors.
constexpr int kMaxWaitingAccepts = 100;

} // namespace quaylink

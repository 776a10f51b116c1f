// The device frame as the engine builds and reads it, and the receive ring that cuts
// 0x7E-delimited spans out of the data service's records.
//
// Frame: 7E | version(2) | length(2) = n + 8 | DeviceIdBcd(4) | class | command |
//        data length(2) = n | data(n) | sum of bytes 1..12+n | 7E
// 16-bit fields are big-endian; inner 7D/7E are escaped as 7D 02 / 7D 01.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace protocol {

// The builder's work area; a message carries at most 2033 data bytes.
constexpr int kFrameWorkBuffer = 2048;
constexpr int kMaxFrameData = kFrameWorkBuffer - 15;
// Room that an escaped frame of n data bytes may need.
constexpr int EscapedFrameRoom(int n) { return 2 * n + 28; }

// Builds the escaped frame of the given version for the device whose identity bytes are
// `id` into `out`, writing at most `room` bytes; nothing is written when the escaped frame
// would not fit. Returns the bytes written, or 0 (n negative or above kMaxFrameData, or
// no room). The one frame builder of the centre's messages and upgrade frames. Thread safe.
int BuildFrameWithId(uint8_t out[], int room, uint16_t version, const uint8_t id[4], uint8_t cls,
                     uint8_t cmd, const uint8_t data[], int n);

// Builds the escaped version-2 frame of (cls, cmd, data) for the device whose text
// form is `idText` into `out`, writing at most `room` bytes. Returns the bytes written;
// 0 when n is negative or above kMaxFrameData, or when the frame does not fit `room`.
// Thread safe (uses only its own buffers).
int BuildFrame(uint8_t out[], const uint8_t data[], int n, std::string_view idText, uint8_t cls,
               uint8_t cmd, int room);
// The same into a vector sized to the frame (empty when n is out of range).
std::vector<uint8_t> BuildFrame(const uint8_t data[], int n, std::string_view idText, uint8_t cls,
                                uint8_t cmd);

// The caller's data buffer for ParseFrame.
constexpr int kParseDataBuffer = 2048;

// Checks one span (flag to flag, still escaped) and unescapes it. Returns -1 for a span
// that is not a well-formed frame; otherwise the data length D (0 or more) with the data
// copied into `data` (room kParseDataBuffer) and the class and command written.
// The checksum and the ID bytes are not looked at. Thread safe (own work buffer).
int ParseFrame(const uint8_t span[], int n, uint8_t data[kParseDataBuffer], int* dataLength,
               uint8_t* cls, uint8_t* cmd);

// The byte at `at` of the span as unescaping makes it (7D 01 -> 7E, 7D 02 -> 7D), read
// by unescaping only the bytes up to it; -1 when the unescaped span is shorter. Thread safe.
int UnescapedByteAt(const uint8_t span[], int n, int at);

// Byte ring between the records of the data service and the frame parser. The receive
// thread may keep one per device or share one; an object is used by one thread only.
class ReceiveRing {
public:
    static constexpr int kSize = 2900;
    // Most unread bytes the ring holds (one slot always stays free).
    static constexpr int kCapacity = kSize - 1;
    // The span maximum the receive thread passes to RingGetFrame.
    static constexpr int kMaxSpan = 1450;

    // Appends the bytes at the write index. When they would overwrite unread bytes, the
    // oldest unread bytes are dropped first; the order of what stays is kept.
    void RingPut(const uint8_t bytes[], int length);

    // Moves the read index back by one byte (so a short span's closing flag can open the
    // next one). Does nothing when the ring is full, where that byte is about to be reused.
    void RingUnget();

    // Copies the next complete span (0x7E ... 0x7E, at most `maximum` bytes) into `span`
    // and consumes it together with any bytes before its opening flag. Returns its length,
    // or 0 when no complete span is in the ring (the scanned bytes stay unread). A span
    // that reaches `maximum` bytes without a closing flag is dropped and the scan goes on
    // behind it.
    int RingGetFrame(uint8_t span[], int maximum);

    // Number of unread bytes.
    int Unread() const;
    // True when a flag waits among the unread bytes: the start of a frame whose rest has
    // not come. Unread bytes without a flag are never part of a span; a ring that holds
    // only those holds nothing and may be emptied.
    bool HoldsPartialFrame() const;
    int ReadIndex() const { return read_; }
    int WriteIndex() const { return write_; }
    // Empties the ring, placing both indexes at `index` (0..kSize-1; others give 0).
    void ResetAt(int index);

private:
    // The place of the first flag among `count` bytes from index `from` on (0 for the byte
    // at `from`), or -1.
    int FindFlag(int from, int count) const;
    // Copies `count` bytes from index `from` on into `out`.
    void CopyOut(int from, int count, uint8_t out[]) const;

    uint8_t bytes_[kSize] = {};
    int read_ = 0;
    int write_ = 0;
};

} // namespace protocol

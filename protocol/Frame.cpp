#include "protocol/Frame.h"

#include <algorithm>
#include <cstring>

#include "linkservice/FramePrimitives.h"
#include "protocol/DeviceId.h"

namespace protocol {

int BuildFrameWithId(uint8_t out[], int room, uint16_t version, const uint8_t id[4], uint8_t cls,
                     uint8_t cmd, const uint8_t data[], int n)
{
    if (n < 0 || n > kMaxFrameData || (n > 0 && !data) || !out || !id || room <= 0)
        return 0;
    uint8_t work[kFrameWorkBuffer];
    work[0] = kFrameFlag;
    work[1] = static_cast<uint8_t>(version >> 8);
    work[2] = static_cast<uint8_t>(version);
    const int length = n + 8;
    work[3] = static_cast<uint8_t>(length >> 8);
    work[4] = static_cast<uint8_t>(length);
    std::memcpy(work + 5, id, 4);
    work[9] = cls;
    work[10] = cmd;
    work[11] = static_cast<uint8_t>(n >> 8);
    work[12] = static_cast<uint8_t>(n);
    if (n > 0)
        std::memcpy(work + 13, data, static_cast<size_t>(n));
    AppendChecksum(work, 13 + n);
    // Escaping may lengthen the frame (its two flags stay single): build only what fits,
    // rather than send a frame that the escaper had to cut short.
    const int m = n + 15;
    int escaped = m;
    for (int i = 1; i < m - 1; ++i)
        if (work[i] == kFrameFlag || work[i] == kFrameEscape)
            ++escaped;
    if (escaped > room)
        return 0;
    if (escaped == m) {
        std::memcpy(out, work, static_cast<size_t>(m));  // nothing to escape
        return m;
    }
    return EscapeFrame(out, work, m, room);
}

int BuildFrame(uint8_t out[], const uint8_t data[], int n, std::string_view idText, uint8_t cls,
               uint8_t cmd, int room)
{
    uint8_t id[4];
    IdTextToBcd(idText, id);
    return BuildFrameWithId(out, room, 2, id, cls, cmd, data, n);
}

std::vector<uint8_t> BuildFrame(const uint8_t data[], int n, std::string_view idText, uint8_t cls,
                                uint8_t cmd)
{
    if (n < 0 || n > kMaxFrameData)
        return {};
    // The room covers the worst case, two flags and all n + 13 inner bytes doubled, so a frame in
    // range cannot fail for lack of space.
    std::vector<uint8_t> out(static_cast<size_t>(EscapedFrameRoom(n)));
    const int written = BuildFrame(out.data(), data, n, idText, cls, cmd, static_cast<int>(out.size()));
    out.resize(static_cast<size_t>(written));
    return out;
}

int ParseFrame(const uint8_t span[], int n, uint8_t data[kParseDataBuffer], int* dataLength,
               uint8_t* cls, uint8_t* cmd)
{
    if (!span || n < kMinFrameLength || n > kFrameWorkBuffer)
        return -1;
    if (span[0] != kFrameFlag || span[1] != 0 || (span[2] != 1 && span[2] != 2) ||
        span[n - 1] != kFrameFlag)
        return -1;
    // Most frames hold no escape: those are read where they lie.
    uint8_t work[kFrameWorkBuffer];
    const uint8_t* frame = span;
    int unescaped = n;
    if (std::memchr(span, kFrameEscape, static_cast<size_t>(n))) {
        unescaped = UnescapeFrame(work, span, n);
        frame = work;
    }
    // Shorter than a frame without data: nothing to read (and only what was written is read).
    if (unescaped < kMinFrameLength)
        return -1;
    const int declared = (frame[3] << 8) | frame[4];
    if (declared > n)
        return -1;
    const int d = (frame[11] << 8) | frame[12];
    if (13 + d + 2 > unescaped)
        return -1;
    if (cls)
        *cls = frame[9];
    if (cmd)
        *cmd = frame[10];
    if (dataLength)
        *dataLength = d;
    if (d > 0)
        std::memcpy(data, frame + 13, static_cast<size_t>(d));
    return d;
}

int UnescapedByteAt(const uint8_t span[], int n, int at)
{
    if (!span || at < 0)
        return -1;
    // Byte `at` is made from the first 2 * (at + 1) bytes of the span, however escaped.
    uint8_t head[kFrameWorkBuffer];
    const int m = UnescapeFrame(head, span, std::min({n, 2 * (at + 1), kFrameWorkBuffer}));
    return at < m ? head[at] : -1;
}

// ---- ReceiveRing ---------------------------------------------------------------------

namespace {
// The index `by` bytes after `i`.
inline int Advance(int i, int by)
{
    i += by;
    return i >= ReceiveRing::kSize ? i - ReceiveRing::kSize : i;
}
} // namespace

int ReceiveRing::Unread() const
{
    // Negative once the write index has wrapped: write 10 and read 2890 give -2880, so 20 unread.
    const int d = write_ - read_;
    return d >= 0 ? d : d + kSize;
}

int ReceiveRing::FindFlag(int from, int count) const
{
    // The bytes lie in at most two pieces: up to the end of the array, then from its start.
    const int first = std::min(count, kSize - from);
    if (const void* p = std::memchr(bytes_ + from, kFrameFlag, static_cast<size_t>(first)))
        return static_cast<int>(static_cast<const uint8_t*>(p) - (bytes_ + from));
    if (count > first) {
        if (const void* p = std::memchr(bytes_, kFrameFlag, static_cast<size_t>(count - first)))
            return first + static_cast<int>(static_cast<const uint8_t*>(p) - bytes_);
    }
    return -1;
}

void ReceiveRing::CopyOut(int from, int count, uint8_t out[]) const
{
    const int first = std::min(count, kSize - from);
    std::memcpy(out, bytes_ + from, static_cast<size_t>(first));
    if (count > first)
        std::memcpy(out + first, bytes_, static_cast<size_t>(count - first));
}

bool ReceiveRing::HoldsPartialFrame() const { return FindFlag(read_, Unread()) >= 0; }

void ReceiveRing::ResetAt(int index)
{
    if (index < 0 || index >= kSize)
        index = 0;
    read_ = write_ = index;
}

void ReceiveRing::RingPut(const uint8_t bytes[], int length)
{
    if (!bytes || length <= 0)
        return;
    // A record longer than the ring keeps only its newest bytes.
    if (length > kCapacity) {
        bytes += length - kCapacity;
        length = kCapacity;
    }
    // Drop the oldest unread bytes that the record would overwrite.
    const int overflow = Unread() + length - kCapacity;
    if (overflow > 0)
        read_ = (read_ + overflow) % kSize;
    const int first = std::min(length, kSize - write_);
    std::memcpy(bytes_ + write_, bytes, static_cast<size_t>(first));
    if (length > first)
        std::memcpy(bytes_, bytes + first, static_cast<size_t>(length - first));
    write_ = Advance(write_, length);
}

void ReceiveRing::RingUnget()
{
    if (Unread() >= kCapacity)
        return;
    // The byte is still in the buffer. On a full ring this step would make both indexes equal,
    // which means empty.
    read_ = read_ == 0 ? kSize - 1 : read_ - 1;
}

int ReceiveRing::RingGetFrame(uint8_t span[], int maximum)
{
    if (!span || maximum <= 0)
        return 0;
    for (;;) {
        const int unread = Unread();
        const int open = FindFlag(read_, unread);
        if (open < 0)
            return 0;
        const int start = Advance(read_, open);
        // The span may take at most `maximum` bytes from its opening flag on.
        const int reach = std::min(unread - open, maximum);
        const int close = reach > 1 ? FindFlag(Advance(start, 1), reach - 1) : -1;
        if (close >= 0) {
            const int len = close + 2;
            CopyOut(start, len, span);
            read_ = Advance(start, len);
            return len;
        }
        if (reach < maximum)
            return 0;  // the closing flag has not come: nothing is consumed
        // An over-long span holds no flag after its opening one: drop it whole and look
        // for a frame behind it.
        read_ = Advance(start, maximum);
    }
}

} // namespace protocol

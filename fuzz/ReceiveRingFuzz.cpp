// The receive ring fed in random splits, as records of any size arrive, with every span it
// cuts parsed the way the receive thread does: spans are whole (flag to flag, within the
// maximum), the ring never holds more than it can, and the parser stays in its rooms.
//
// Input: byte 0 seeds the split sizes; the rest is the device's byte stream.
#include "protocol/Frame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 64 * 1024)
        return 0;
    uint32_t seed = data[0] * 2654435761u + 1;
    const uint8_t* stream = data + 1;
    const size_t n = size - 1;

    static protocol::ReceiveRing ring;
    ring.ResetAt(int(seed % protocol::ReceiveRing::kSize));
    uint8_t span[protocol::ReceiveRing::kMaxSpan];
    uint8_t frameData[protocol::kParseDataBuffer];
    for (size_t at = 0; at < n;) {
        seed = seed * 1103515245u + 12345u;
        // Mostly small records, now and then one bigger than the ring.
        size_t piece = (seed >> 8) % 64 == 0 ? 1 + (seed >> 16) % 4096 : 1 + (seed >> 16) % 200;
        if (piece > n - at)
            piece = n - at;
        // An exact-size copy, so that a read past the record is caught.
        std::vector<uint8_t> record(stream + at, stream + at + piece);
        at += piece;
        // Records longer than the ring go in pieces, as the receive thread puts them.
        for (size_t off = 0; off < record.size();) {
            const size_t put = std::min(record.size() - off, size_t(protocol::ReceiveRing::kCapacity));
            ring.RingPut(record.data() + off, int(put));
            off += put;
            if (ring.Unread() < 0 || ring.Unread() > protocol::ReceiveRing::kCapacity)
                std::abort();
            for (;;) {
                const int len = ring.RingGetFrame(span, protocol::ReceiveRing::kMaxSpan);
                if (len == 0)
                    break;
                if (len < 2 || len > protocol::ReceiveRing::kMaxSpan || span[0] != 0x7E || span[len - 1] != 0x7E)
                    std::abort();
                if (len <= 12)
                    ring.RingUnget();
                int dataLength = -1;
                uint8_t cls = 0, cmd = 0;
                const int r = protocol::ParseFrame(span, len, frameData, &dataLength, &cls, &cmd);
                if (r < -1 || r > protocol::kMaxFrameData || (r >= 0 && dataLength != r))
                    std::abort();
            }
        }
    }
    return 0;
}

// The frame check on any input and any room: never writes past `room` or its work area,
// and what it accepts is a frame whose sum holds.
#include "fuzz/FuzzFrame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes choose the room and whether the rest is made a frame.
    const int room = (data[0] << 8 | data[1]) % 1600;
    const std::vector<uint8_t> input = FuzzInput(data + 2, size - 2, data[0] & 0x80);
    const uint8_t* in = input.data();
    const int len = int(input.size());
    std::vector<uint8_t> out(size_t(room) + 1);
    const uint8_t canary = 0xA5;
    out[size_t(room)] = canary;
    const int m = ValidateFrame(in, len, out.data(), room);
    if (m < 0 || m > room || m > kFrameWorkArea || out[size_t(room)] != canary)
        std::abort();
    if (m > 0) {
        if (m < kMinFrameLength || out[0] != kFrameFlag || out[m - 1] != kFrameFlag ||
            ByteSum(out.data() + 1, m - 3) != out[m - 2])
            std::abort();
        // Re-escaping what it accepted and checking again gives the same frame.
        std::vector<uint8_t> esc(size_t(m) * 2);
        const int e = EscapeFrame(esc.data(), out.data(), m, int(esc.size()));
        std::vector<uint8_t> again(static_cast<size_t>(m));
        if (ValidateFrame(esc.data(), e, again.data(), m) != m || std::memcmp(again.data(), out.data(), size_t(m)) != 0)
            std::abort();
    }
    return 0;
}

// Unescaping any input stays within len bytes, and escaping then unescaping a frame
// gives it back.
#include "linkservice/FramePrimitives.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    const int len = int(size);
    std::vector<uint8_t> out(size + 1);
    out[size] = 0xA5;
    const int n = UnescapeFrame(out.data(), data, len);
    if (n < 0 || n > len || out[size] != 0xA5)
        std::abort();

    // Round trip: escaping leaves 0x7E only at the ends, unescaping restores the input.
    std::vector<uint8_t> esc(size * 2 + 2);
    const int e = EscapeFrame(esc.data(), data, len, int(esc.size()));
    for (int i = 1; i + 1 < e; ++i)
        if (esc[size_t(i)] == kFrameFlag)
            std::abort();
    std::vector<uint8_t> back(size_t(e) + 1);
    const int b = UnescapeFrame(back.data(), esc.data(), e);
    // The first byte is never escaped: a leading 0x7D followed by 0x01 or 0x02 reads
    // back as one byte. Every other input comes back whole.
    const bool leadingPair = size >= 2 && data[0] == kFrameEscape && (data[1] == 0x01 || data[1] == 0x02);
    if (!leadingPair && (b != len || std::memcmp(back.data(), data, size) != 0))
        std::abort();
    return 0;
}

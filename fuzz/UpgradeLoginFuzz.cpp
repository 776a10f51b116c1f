// The upgrade-login test agrees with its definition: a valid frame of class 0x55,
// command 0x01 and a data length of at least 48.
#include "fuzz/FuzzFrame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 8192)
        return 0;
    // The first byte chooses whether the rest is made a frame of class 0x55, command 0x01.
    std::vector<uint8_t> raw(data + 1, data + size);
    if ((data[0] & 1) && raw.size() >= 13) {
        raw[9] = 0x55;
        raw[10] = 0x01;
    }
    const std::vector<uint8_t> input = FuzzInput(raw.data(), raw.size(), data[0] & 2);
    const uint8_t* in = input.data();
    const int len = int(input.size());
    const int r = IsUpgradeLogin(in, len);
    if (r != 0 && r != 1)
        std::abort();
    uint8_t work[kFrameWorkArea];
    const int m = ValidateFrame(in, len, work, kFrameWorkArea - 1);
    const bool expected = m > 0 && work[9] == 0x55 && work[10] == 0x01 && (work[11] << 8 | work[12]) >= 48;
    if ((r == 1) != expected)
        std::abort();
    return 0;
}

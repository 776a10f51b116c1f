/*
 * Converts frames between plain and escaped form and checks them. A plain frame starts and ends
 * with the flag byte and carries a byte sum just before the closing flag; escaping keeps the flag
 * out of everything in between. ValidateFrame measures, unescapes, then checks, and IsUpgradeLogin
 * reads fields only from a frame that passed.
 */
#include "linkservice/FramePrimitives.h"

#include <cstring>

int EscapeFrame(uint8_t out[], const uint8_t in[], int len, int room)
{
    int w = 0;
    for (int i = 0; i < len; ++i) {
        const uint8_t b = in[i];
        const bool inner = i > 0 && i < len - 1;
        if (inner && (b == kFrameEscape || b == kFrameFlag)) {
            // A pair is written whole or not at all; when room runs out, the result is the part
            // that fitted.
            if (w + 2 > room)
                break;
            out[w++] = kFrameEscape;
            out[w++] = b == kFrameEscape ? 0x02 : 0x01;
        } else {
            if (w + 1 > room)
                break;
            out[w++] = b;
        }
    }
    return w;
}

// Takes no output size: out needs up to len bytes, as no step writes more than it reads. An escape
// byte followed by any other value is copied unchanged.
int UnescapeFrame(uint8_t out[], const uint8_t in[], int len)
{
    if (len <= 0)
        return 0;
    int w = 0;
    int i = 0;
    while (i < len - 1) {
        if (in[i] == kFrameEscape && in[i + 1] == 0x01) {
            out[w++] = kFrameFlag;
            i += 2;
        } else if (in[i] == kFrameEscape && in[i + 1] == 0x02) {
            out[w++] = kFrameEscape;
            i += 2;
        } else {
            out[w++] = in[i++];
        }
    }
    if (i == len - 1)
        out[w++] = in[i];
    return w;
}

uint8_t ByteSum(const uint8_t data[], int len)
{
    uint8_t sum = 0;
    for (int i = 0; i < len; ++i)
        sum = static_cast<uint8_t>(sum + data[i]);
    return sum;
}

void AppendChecksum(uint8_t frame[], int len)
{
    frame[len] = ByteSum(frame + 1, len - 1);
    frame[len + 1] = kFrameFlag;
}

namespace {

// Unescaped length of `in`, without writing anything; stops counting past `limit`.
int UnescapedLength(const uint8_t in[], int len, int limit)
{
    if (len <= 0)
        return 0;
    int n = 0;
    int i = 0;
    // A count of limit + 1 is enough for the caller to refuse, so overlong input is not walked to
    // its end.
    while (i < len - 1 && n <= limit) {
        if (in[i] == kFrameEscape && (in[i + 1] == 0x01 || in[i + 1] == 0x02))
            i += 2;
        else
            i += 1;
        ++n;
    }
    if (i == len - 1)
        ++n;
    return n;
}

} // namespace

int ValidateFrame(const uint8_t in[], int len, uint8_t out[], int room)
{
    // Measured first, because UnescapeFrame does not check the size of work.
    if (len <= 0 || UnescapedLength(in, len, kFrameWorkArea) > kFrameWorkArea)
        return 0;
    uint8_t work[kFrameWorkArea];
    const int m = UnescapeFrame(work, in, len);
    if (m < kMinFrameLength)
        return 0;
    if (work[0] != kFrameFlag || work[m - 1] != kFrameFlag)
        return 0;
    if (room < m)
        return 0;
    // For m = 15 this sums bytes 1 to 12 and compares with byte 13.
    if (ByteSum(work + 1, m - 3) != work[m - 2])
        return 0;
    std::memcpy(out, work, static_cast<size_t>(m));
    return m;
}

int IsUpgradeLogin(const uint8_t in[], int len)
{
    uint8_t work[kFrameWorkArea];
    const int m = ValidateFrame(in, len, work, 1451);
    if (m <= 0)
        return 0;
    // High byte first: 0x00 0x30 is 48, the least that passes.
    const int dataLen = (work[11] << 8) | work[12];
    return work[9] == 0x55 && work[10] == 0x01 && dataLen >= 48 ? 1 : 0;
}

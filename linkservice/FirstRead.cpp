/*
 * Sorts a connection's first read into registration, upgrade login or refused, and pulls out the
 * device key and name; a registration also gets its reply built. A refused read leaves the key,
 * name and reply length at zero.
 */
#include "linkservice/FirstRead.h"

#include "linkservice/FramePrimitives.h"

#include <cctype>
#include <cstring>

namespace quaylink {

void BuildRegistrationReply(const uint8_t id[4], uint8_t out[kRegistrationReplyLength])
{
    const uint8_t head[14] = {kFrameFlag, 0x00, 0x02, 0x00, 0x09, id[0], id[1], id[2], id[3],
                              0xD0, 0x00, 0x00, 0x01, 0x01};
    std::memcpy(out, head, sizeof head);
    // Fills bytes 14 and 15. For the id 1, 2, 3, 4 the sum of bytes 1 to 13 is 0xE7.
    AppendChecksum(out, 14);
}

bool IsBareHeartbeat(const uint8_t* bytes, int n)
{
    return n == kMinFrameLength && bytes[9] == 0x50 && bytes[10] == 0x01;
}

static bool IsRegistration(const uint8_t* b, int n)
{
    return n >= kRegistrationLength && b[0] == kFrameFlag && b[34] == kFrameFlag && b[9] == 0x50 && b[10] == 0x00;
}

FirstRead ClassifyFirstRead(const uint8_t* b, int n)
{
    FirstRead r;
    if (b == nullptr || n < kRegistrationLength)
        return r;
    if (IsRegistration(b, n)) {
        r.kind = FirstReadKind::Registration;
        // The SIM text: up to the first NUL of the 20 data bytes, trailing blanks removed.
        int len = 0;
        // The text ends at byte 32 at the latest, within the 35 bytes the length test requires.
        while (len < 20 && b[13 + len] != 0)
            ++len;
        while (len > 0 && std::isspace(static_cast<unsigned char>(b[13 + len - 1])))
            --len;
        std::memcpy(r.name, b + 13, len);
        BuildRegistrationReply(b + 5, r.reply);
        r.replyLength = kRegistrationReplyLength;
    } else if (IsUpgradeLogin(b, n) == 1) {
        r.kind = FirstReadKind::UpgradeLogin;
        std::memcpy(r.name, kUpgradeStateName, sizeof kUpgradeStateName - 1);
    } else {
        return r;
    }
    // Bytes 12 34 56 78 (hex) give 0x12345678; the casts keep a first byte of 0x80 or more from
    // overflowing a signed int.
    r.deviceKey = (uint32_t(b[5]) << 24) | (uint32_t(b[6]) << 16) | (uint32_t(b[7]) << 8) | b[8];
    return r;
}

} // namespace quaylink

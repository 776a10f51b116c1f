// The first read of a connection, whatever a peer sends: a clean kind, a name that fits
// its field, and a reply only for a registration.
#include "linkservice/FirstRead.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    // An exact-size copy, so that a read past the end is caught.
    std::vector<uint8_t> in(data, data + size);
    const quaylink::FirstRead r = quaylink::ClassifyFirstRead(in.empty() ? nullptr : in.data(), int(size));
    using quaylink::FirstReadKind;
    switch (r.kind) {
    case FirstReadKind::Refused:
        if (r.replyLength != 0 || r.deviceKey != 0)
            std::abort();
        break;
    case FirstReadKind::Registration:
        if (size < 35 || r.replyLength != quaylink::kRegistrationReplyLength || r.reply[0] != 0x7E ||
            r.reply[15] != 0x7E || std::memcmp(r.reply + 5, data + 5, 4) != 0)
            std::abort();
        break;
    case FirstReadKind::UpgradeLogin:
        if (r.replyLength != 0 || std::memcmp(r.name, quaylink::kUpgradeStateName, 13) != 0)
            std::abort();
        break;
    default:
        std::abort();
    }
    if (r.kind != FirstReadKind::Refused) {
        const uint32_t key = uint32_t(data[5]) << 24 | uint32_t(data[6]) << 16 | uint32_t(data[7]) << 8 | data[8];
        if (r.deviceKey != key)
            std::abort();
    }
    if (size >= 2)
        (void)quaylink::IsBareHeartbeat(in.data(), int(size));
    return 0;
}

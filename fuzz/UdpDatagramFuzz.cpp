// The UDP service's datagram handling, whatever eight source addresses send: registrations
// (new, moved, taking an address over), upgrade logins, heartbeats, reports, garbage and
// datagrams too long for a record, with records taken and time passing in between. Every
// record taken fits a record, ends in a NUL and belongs to an ID that registered; every
// listed device is found again by its position and names an ID that registered; the
// device count matches the list.
//
// Input: operations, each a header byte (bits 0-2: the source address, bit 3: make the
// bytes a well-formed frame, bits 4-5: its kind, bits 6-7: what), a length byte (times 9
// when bit 7 of the header's what says a long one) and that many bytes (at most the rest).
// "What" is a datagram, taking records, a clock step of length-byte minutes, or a send.
#include "fuzz/FuzzFrame.h"
#include "linkservice/FramePrimitives.h"
#include "platform/sys/Clock.h"
#include "udpservice/UdpLimits.h"
#include "udpservice/UdpService.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace {

// A well-formed frame of a kind: registration (35 bytes), heartbeat, upgrade login or report.
std::vector<uint8_t> MakeFrame(std::vector<uint8_t> raw, int kind)
{
    static const uint8_t kKinds[4][2] = {{0x50, 0x00}, {0x50, 0x01}, {0x55, 0x01}, {0x50, 0x10}};
    if (kind == 0)
        raw.resize(35);
    else if (kind == 1)
        raw.resize(15);
    else if (kind == 2 && raw.size() < 63)
        raw.resize(63);
    if (raw.size() < size_t(kMinFrameLength))
        return raw;
    const size_t n = raw.size() - size_t(kMinFrameLength);
    raw[1] = 0x00;
    raw[2] = kind == 2 ? 0x01 : 0x02;
    raw[3] = uint8_t((n + 8) >> 8);
    raw[4] = uint8_t(n + 8);
    raw[5] = 0x12;   // keys without bytes that need escaping, so the registration test passes
    raw[6] &= 0x0F;
    raw[9] = kKinds[kind][0];
    raw[10] = kKinds[kind][1];
    raw[11] = uint8_t(n >> 8);
    raw[12] = uint8_t(n);
    for (size_t i = 13; i < 35 && i < raw.size(); ++i)
        raw[i] &= 0x3F;
    return FuzzInput(raw.data(), raw.size(), true);
}

uint32_t BigEndian(const uint8_t* b)
{
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}
// The ID of a frame: bytes 5..8.
uint32_t KeyOf(const uint8_t* frame)
{
    return BigEndian(frame + 5);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    platform::VirtualClock clock(1000, 1700000000);
    ondrova::UdpService service;
    service.SetClock(&clock);
    std::set<uint32_t> registered;   // every ID that ever sent a registration or upgrade login
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t head = data[at];
        const int what = head >> 6;
        size_t n = data[at + 1];
        if (what == 0 && (head & 0x08) == 0 && (head & 0x30) == 0x30)
            n *= 9;   // a long datagram
        at += 2;
        n = std::min(n, size - at);
        std::vector<uint8_t> bytes(data + at, data + at + n);
        at += n;
        const uint32_t address = 0x7F000001 + (head & 7);
        switch (what) {
        case 0: {
            if (head & 0x08)
                bytes = MakeFrame(bytes, (head >> 4) & 3);
            if (bytes.size() >= 35 && bytes[0] == kFrameFlag && bytes[34] == kFrameFlag && bytes[9] == 0x50 &&
                bytes[10] == 0x00)
                registered.insert(KeyOf(bytes.data()));
            if (bytes.size() >= 35 && bytes.size() <= size_t(kUdpRecordBytes) && IsUpgradeLogin(bytes.data(), int(bytes.size())))
                registered.insert(KeyOf(bytes.data()));
            service.Handle(bytes.data(), int(bytes.size()), address, uint16_t(4000 + (head & 1)));
            break;
        }
        case 1: {
            UdpDataRecord r;
            for (size_t i = 0; i <= n && service.GetNextData(r); ++i) {
                if (r.length > kUdpRecordBytes || r.data[r.length] != 0 || !registered.count(r.deviceKey))
                    std::abort();
            }
            break;
        }
        case 2:
            clock.Advance(uint64_t(n) * 60 * 1000);
            break;
        default:
            if (service.SendData(bytes.size() >= 4 ? BigEndian(bytes.data()) : 0, uint16_t(bytes.size()), bytes.data()))
                std::abort();   // never started: there is no socket to send on
            break;
        }
        const int count = service.GetModemCount();
        if (count < 0 || uint32_t(count) > ondrova::kMaxDevices)
            std::abort();
        std::set<uint32_t> listed;
        for (int p = 0; p < count; ++p) {
            UdpModemInfo info;
            if (!service.GetModemByPosition(p, info) || !registered.count(info.deviceKey) ||
                !listed.insert(info.deviceKey).second || info.sim[11] != 0)
                std::abort();
        }
        UdpModemInfo info;
        if (service.GetModemByPosition(count, info))
            std::abort();
    }
    return 0;
}

// The link's device layer, whatever four connections send: the first read of each
// (registration, upgrade login or refusal), the later reads (heartbeats kept out, the rest
// queued), closes, re-registrations that take a device over from another connection, and
// the packet walk of the stream splitter. The tables list each device once and only
// while a connection of it is open; every queued record belongs to a device that
// connected, fits a record and ends in a NUL; once every connection is closed no device
// is listed.
//
// Input: operations, each a header byte (bits 0-1: the connection, bits 2-3: what, bit 4:
// a long read, bits 5-7: its low length bits), a length byte and that many bytes (at most
// the rest). "What" is a read
// (the connection's first or a later one), a read made into a well-formed frame of a
// kind chosen by its first byte, a close, or a stream split.
#include "fuzz/FuzzFrame.h"
#include "linkservice/FirstRead.h"
#include "linkservice/TestServer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace {

// The server object with its hooks reachable, as the completion workers call them.
class LinkHarness : public quaylink::CTestServer {
public:
    using CUserServer::OnDeviceClosed;
    using CUserServer::OnDeviceConnected;
    using CUserServer::OnFrameReceived;
    using CUserServer::SplitStream;
};

struct Connection {
    std::unique_ptr<quaylink::ConnectionContext> context = std::make_unique<quaylink::ConnectionContext>();
    bool connected = false;   // its first read was delivered
};

uint32_t gNextSocket = 1;

void Renew(Connection& c)
{
    c.context->Clear();
    c.context->socketNumber = gNextSocket++;
    c.connected = false;
}

// The well-formed frame of a kind: registration, heartbeat, upgrade login or data report.
std::vector<uint8_t> MakeFrame(std::vector<uint8_t> raw)
{
    if (raw.size() < size_t(kMinFrameLength))
        return raw;
    static const uint8_t kKinds[4][2] = {{0x50, 0x00}, {0x50, 0x01}, {0x55, 0x01}, {0x50, 0x10}};
    const uint8_t* kind = kKinds[raw[0] & 3];
    const size_t n = raw.size() - size_t(kMinFrameLength);
    raw[3] = uint8_t((n + 8) >> 8);
    raw[4] = uint8_t(n + 8);
    raw[9] = kind[0];
    raw[10] = kind[1];
    raw[11] = uint8_t(n >> 8);
    raw[12] = uint8_t(n);
    return FuzzInput(raw.data(), raw.size(), true);
}

void Drain(LinkHarness& server, const std::set<uint32_t>& keys)
{
    static DataRecord record;
    while (server.GetNextData(&record, 0) == 1)
        if (record.length > quaylink::kMaxRecordBytes || record.data[record.length] != 0 || record.valid != 1 ||
            keys.count(record.deviceKey) == 0)
            std::abort();
}

void CheckTables(LinkHarness& server, int open)
{
    const int count = server.GetModemCount();
    if (count < 0 || count > open)
        std::abort();
    std::set<uint32_t> listed;
    for (int i = 0; i < count; ++i) {
        ModemInfo info{};
        if (server.GetModemByPosition(i, &info) != 1 || !listed.insert(info.deviceKey).second)
            std::abort();
    }
    ModemInfo none{};
    if (server.GetModemByPosition(count, &none) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    static LinkHarness server;
    static Connection connections[4];
    static auto read = std::make_unique<quaylink::IoBuffer>();
    for (Connection& c : connections)
        Renew(c);
    std::set<uint32_t> keys;   // device keys that first reads carried

    for (size_t at = 0; at + 2 <= size;) {
        const uint8_t header = data[at];
        size_t n = data[at + 1];
        at += 2;
        if (header & 0x10)
            n = n * 8 + (header >> 5);   // up to 2 KiB
        n = std::min(n, size - at);
        std::vector<uint8_t> bytes(data + at, data + at + n);
        at += n;
        Connection& c = connections[header & 3];
        const int what = header >> 2 & 3;
        if (what == 1)
            bytes = MakeFrame(std::move(bytes));
        if (bytes.size() > size_t(quaylink::kIoBufferSize))
            bytes.resize(quaylink::kIoBufferSize);
        if (!bytes.empty())
            std::memcpy(read->area, bytes.data(), bytes.size());
        read->data = read->area;
        read->length = int32_t(bytes.size());

        switch (what) {
        case 0:
        case 1:
            if (!c.connected) {
                if (bytes.size() >= 9)
                    keys.insert(uint32_t(bytes[5]) << 24 | uint32_t(bytes[6]) << 16 | uint32_t(bytes[7]) << 8 | bytes[8]);
                c.connected = true;
                server.OnDeviceConnected(c.context.get(), read.get());
            } else {
                server.OnFrameReceived(c.context.get(), read.get());
            }
            break;
        case 2:
            if (c.connected)
                server.OnDeviceClosed(c.context.get(), read.get());
            Renew(c);
            break;
        case 3: {
            const bool ok = server.SplitStream(c.context.get(), read.get());
            if (c.context->streamReadPos > c.context->streamWritePos ||
                c.context->streamWritePos > uint32_t(quaylink::kIoBufferSize) ||
                (!ok && c.context->streamWritePos != 0))
                std::abort();
            break;
        }
        }
        // A connection the server closed (refused, or taken over by a newer one of its
        // device) gets its close as the completion workers would deliver it.
        int open = 0;
        for (Connection& k : connections) {
            if (k.connected && k.context->closing) {
                server.OnDeviceClosed(k.context.get(), read.get());
                Renew(k);
            }
            open += k.connected ? 1 : 0;
        }
        CheckTables(server, open);
        Drain(server, keys);
    }
    for (Connection& c : connections)
        if (c.connected)
            server.OnDeviceClosed(c.context.get(), read.get());
    if (server.GetModemCount() != 0)
        std::abort();
    Drain(server, keys);
    return 0;
}

// The receive dispatcher as a whole, whatever four devices send: records in (reassembled
// per device, cut into spans, offered to the firmware server, dispatched by the message
// set), display calls and answers out. Every answer and every firmware frame goes to the
// device whose record caused it and is a whole frame whose sum holds; only a reset answer
// closes a connection, and only over TCP; every list row has its list's columns; a
// device's reply text never passes its buffer.
//
// Input: byte 0 sets the routing flags, the language, the transport and which sends
// fail; then records, each a header byte (bits 0-1: the device, bit 2: make the bytes a
// well-formed frame, bit 3: a long record, bits 4-7: its low length bits), a length byte
// and that many bytes (at most the rest). A made frame
// takes its class, command and version from the first byte's entry in a table of the
// device messages (or the byte itself), and its data from the rest.
#include "FuzzRunDir.h"
#include "linkservice/FramePrimitives.h"
#include "protocol/Decode.h"
#include "protocol/Display.h"
#include "protocol/FirmwareServer.h"
#include "protocol/Frame.h"
#include "protocol/ReceiveThread.h"
#include "protocol/RecordingDisplay.h"
#include "protocol/ReplyBuffer.h"
#include "protocol/Text.h"
#include "protocol/Transport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t kKeys[4] = {0x12345678u, 0x00000001u, 0x87654321u, 0x99999999u};

struct Message {
    uint8_t cls;
    uint8_t cmd;
    uint16_t version;
};
// The device messages, and the firmware transfer's (version 1).
constexpr Message kMessages[] = {
    {0x50, 0x00, 2}, {0x50, 0x01, 2}, {0x50, 0x10, 2}, {0x50, 0x11, 2}, {0x50, 0x12, 2}, {0x50, 0x13, 2},
    {0x50, 0x14, 2}, {0x50, 0x20, 2}, {0x50, 0x24, 2}, {0x50, 0x30, 2}, {0x50, 0x35, 2}, {0x50, 0xFF, 2},
    {0x55, 0x01, 1}, {0x55, 0x02, 1}, {0x55, 0x03, 1}, {0x55, 0x05, 1}, {0x55, 0xFF, 1},
};
constexpr int kMessageCount = int(sizeof kMessages / sizeof kMessages[0]);

uint32_t gCurrentKey = 0;
uint8_t gFailingSends = 0;   // bit i: the i-th send of a record fails (i < 8)
int gSendsOfRecord = 0;

int CheckSend(uint32_t key, uint16_t length, const uint8_t bytes[])
{
    if (key != gCurrentKey || length < kMinFrameLength || bytes[0] != kFrameFlag || bytes[length - 1] != kFrameFlag)
        std::abort();
    for (int i = 1; i + 1 < length; ++i)
        if (bytes[i] == kFrameFlag)
            std::abort();
    static uint8_t frame[8192];
    const int m = ValidateFrame(bytes, length, frame, kFrameWorkArea);
    if (m <= 0 || (frame[3] << 8 | frame[4]) != m - 7 || (frame[11] << 8 | frame[12]) != m - 15)
        std::abort();
    const int n = gSendsOfRecord++;
    return n < 8 && (gFailingSends >> n & 1) ? 0 : 1;
}

void CheckClose(uint32_t key)
{
    if (key != gCurrentKey || protocol::TcpModeFlag.load() == 0)
        std::abort();
}

// The record's bytes as a well-formed frame of the device.
std::vector<uint8_t> MakeFrame(uint32_t key, const uint8_t* p, size_t n)
{
    if (n == 0)
        return {};
    const Message m = p[0] < kMessageCount * 12 ? kMessages[p[0] % kMessageCount] : Message{0x50, p[0], 2};
    const uint8_t id[4] = {uint8_t(key >> 24), uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key)};
    std::vector<uint8_t> out(static_cast<size_t>(protocol::EscapedFrameRoom(int(n))));
    out.resize(size_t(protocol::BuildFrameWithId(out.data(), int(out.size()), m.version, id, m.cls, m.cmd, p + 1,
                                                 int(n - 1))));
    return out;
}

void CheckRows(const protocol::RecordingDisplay& display)
{
    using protocol::ReportList;
    for (const auto& row : display.Rows(ReportList::ReturnData))
        if (row.size() != size_t(protocol::kIoRowColumns))
            std::abort();
    for (const auto& row : display.Rows(ReportList::Query))
        if (row.size() != size_t(protocol::kIoRowColumns))
            std::abort();
    for (const auto& row : display.Rows(ReportList::Alarm))
        if (row.size() != 5)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Devices that ask for firmware "V1" are served from the run's own folder.
    fuzzrun::EnterFirmwareFolder(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 64 * 1024)
        return 0;
    const uint8_t mode = data[0];
    protocol::QueryOpenFlag.store(mode & 1);
    protocol::UpgradeOpenFlag.store(mode >> 1 & 1);
    protocol::EchoFlag.store(mode >> 2 & 1);
    protocol::LanguageFlag.store(mode >> 3 & 1);
    protocol::TcpModeFlag.store(mode >> 4 & 1 ? 0 : 1);
    gFailingSends = mode & 0xE0 ? uint8_t(mode >> 5) : 0;

    // Every input starts with no upgrade session and no reply text.
    protocol::ResetFirmwareServer();
    for (uint32_t key : kKeys)
        protocol::ClearReply(key);
    protocol::RecordingDisplay display;
    protocol::ReceiveDispatcher dispatcher(display, protocol::ReceiveDispatcher::Link{&CheckSend, &CheckClose});

    for (size_t at = 1; at + 2 <= size;) {
        const uint8_t header = data[at];
        size_t n = data[at + 1];
        at += 2;
        if (header & 0x08)
            n = n * 16 + (header >> 4);   // now and then a record of up to 4 KiB
        if (n > size - at)
            n = size - at;
        const uint32_t key = kKeys[header & 3];
        // An exact-size copy, so that a read past the record is caught.
        std::vector<uint8_t> record = header & 4 ? MakeFrame(key, data + at, n) : std::vector<uint8_t>(data + at, data + at + n);
        at += n;
        if (record.size() > 4096)
            record.resize(4096);
        gCurrentKey = key;
        gSendsOfRecord = 0;
        dispatcher.ProcessRecord(key, record.empty() ? nullptr : record.data(), int(record.size()));
        if (protocol::ReplyLength(key) > protocol::kReplyBufferSize)
            std::abort();
    }
    CheckRows(display);
    return 0;
}

// The firmware-transfer codec: the centre's three frames byte for byte, the room of the
// output, and the four device messages with their length and checksum tests.
#include "protocol/CCmdDataObj.h"
#include "tests/sim/DeviceFrames.h"
#include "tests/sim/FirmwareClient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using protocol::CCmdDataObj;
using protocol::UpgradeRequest;
using protocol::UpgradeResponse;
using tessaly::sim::Bytes;
using tessaly::sim::BuildFrameBytes;
using tessaly::sim::ParseHex;
using tessaly::sim::ToHex;

namespace {

const uint8_t kId[4] = {0x12, 0x34, 0x56, 0x78};
constexpr uint32_t kKey = 0x12345678;

UpgradeResponse Response(uint8_t status, uint8_t window, uint16_t blockSize, uint32_t fileSize)
{
    UpgradeResponse r;
    r.status = status;
    r.window = window;
    r.blockSize = blockSize;
    r.fileSize = fileSize;
    std::memcpy(r.deviceId, kId, 4);
    return r;
}

// Runs a builder into a guarded buffer; fails the test when it writes past `room`.
Bytes Built(const std::function<int(uint8_t*, int)>& build, int room)
{
    std::vector<uint8_t> buf(size_t(room) + 64, 0xA5);
    const int n = build(buf.data(), room);
    for (size_t i = size_t(std::max(n, 0)); i < buf.size(); ++i)
        if (buf[i] != 0xA5)
            ADD_FAILURE() << "byte " << i << " written beyond the result " << n;
    return Bytes(buf.begin(), buf.begin() + std::max(n, 0));
}

Bytes Hex(const char* text) { return *ParseHex(text); }

Bytes Device(uint8_t cmd, const Bytes& data) { return BuildFrameBytes(kKey, 0x55, cmd, data, 1); }

} // namespace

TEST(UpgradeCodec, BuildsTheCentreFramesByteForByte)
{
    const CCmdDataObj c;
    const Bytes abc = {0x41, 0x42, 0x43};
    struct Case {
        const char* name;
        std::function<int(uint8_t*, int)> build;
        const char* expected;
    } cases[] = {
        {"stop 3", [&](uint8_t* o, int room) { return c.BuildStop(kId, 3, o, room); },
         "7E 00 01 00 09 12 34 56 78 DD 05 00 01 03 04 7E"},
        {"response accepted",
         [&](uint8_t* o, int room) {
             const auto r = Response(1, 4, 1024, 5000);
             return c.BuildUpgradeResponse(o, room, &r);
         },
         "7E 00 01 00 12 12 34 56 78 DD 01 00 0A 01 00 00 04 04 00 00 00 13 89 B4 7E"},
        {"response no file",
         [&](uint8_t* o, int room) {
             const auto r = Response(3, 4, 1024, 5000);
             return c.BuildUpgradeResponse(o, room, &r);
         },
         "7E 00 01 00 09 12 34 56 78 DD 01 00 01 03 00 7E"},
        {"data block 2", [&](uint8_t* o, int room) { return c.BuildDataBlock(abc.data(), 3, 2, kId, o, room); },
         "7E 00 01 00 0D 12 34 56 78 DD 03 00 05 00 02 41 42 43 CF 7E"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(ToHex(Built(k.build, 512)), ToHex(Hex(k.expected)));
    }
}

TEST(UpgradeCodec, RefusesWhatDoesNotFitTheRoom)
{
    const CCmdDataObj c;
    // A 16-byte frame needs more than 16 bytes of room, whatever the builder.
    const auto r = Response(3, 0, 0, 0);
    EXPECT_EQ(Built([&](uint8_t* o, int room) { return c.BuildStop(kId, 3, o, room); }, 16).size(), 0u);
    EXPECT_EQ(Built([&](uint8_t* o, int room) { return c.BuildUpgradeResponse(o, room, &r); }, 16).size(), 0u);
    EXPECT_EQ(Built([&](uint8_t* o, int room) { return c.BuildStop(kId, 3, o, room); }, 17).size(), 16u);

    std::vector<uint8_t> big(1025, 0x11);
    EXPECT_EQ(Built([&](uint8_t* o, int room) { return c.BuildDataBlock(big.data(), 1025, 0, kId, o, room); }, 4096)
                  .size(),
              0u);
    EXPECT_EQ(Built([&](uint8_t* o, int room) { return c.BuildDataBlock(big.data(), -1, 0, kId, o, room); }, 4096)
                  .size(),
              0u);

    // A block of flags escapes to twice its length less 2: refused when only the
    // unescaped length fits, built whole when the real room is there.
    std::vector<uint8_t> flags(1024, 0x7E);
    const auto block = [&](uint8_t* o, int room) { return c.BuildDataBlock(flags.data(), 1024, 7, kId, o, room); };
    const Bytes whole = Built(block, protocol::kUpgradeMaxEscapedFrame);
    ASSERT_EQ(whole.size(), 1041u + 1024u);  // every flag of the data takes two bytes
    EXPECT_EQ(Built(block, 1451).size(), 0u);
    EXPECT_EQ(Built(block, int(whole.size()) - 1).size(), 0u);
    auto f = tessaly::sim::DecodeFrame(whole);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->checksumOk);
    EXPECT_EQ(f->data.size(), 1026u);
    EXPECT_EQ(Bytes(f->data.begin() + 2, f->data.end()), Bytes(flags.begin(), flags.end()));
}

TEST(UpgradeCodec, EscapesFlagBytesInsideABlock)
{
    const CCmdDataObj c;
    const Bytes data = {0x7E, 0x01, 0x7D};
    const Bytes out = Built([&](uint8_t* o, int room) { return c.BuildDataBlock(data.data(), 3, 0x7E, kId, o, room); },
                            512);
    // Three bytes to escape: the two in the data and the block index's low byte.
    EXPECT_EQ(out.size(), 3u + 17u + 3u);
    auto f = tessaly::sim::DecodeFrame(out);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->checksumOk);
    EXPECT_EQ(f->data, (Bytes{0x00, 0x7E, 0x7E, 0x01, 0x7D}));
}

TEST(UpgradeCodec, ParsesRequestsOfAtLeast48DataBytes)
{
    const CCmdDataObj c;
    UpgradeRequest r;
    const Bytes short47 = Device(0x01, tessaly::sim::BuildUpgradeRequestData(0, 2, "fw", 47));
    EXPECT_EQ(c.ParseUpgradeRequest(short47.data(), int(short47.size()), &r), 0);

    const Bytes ok = Device(0x01, tessaly::sim::BuildUpgradeRequestData(0x00010400, 0xFE, "fw100 2026-01-05", 48, 9));
    ASSERT_EQ(c.ParseUpgradeRequest(ok.data(), int(ok.size()), &r), 1);
    EXPECT_EQ(r.kind, 9);
    EXPECT_EQ(r.startOffset, 0x00010400u);
    EXPECT_EQ(r.window, 0xFE);
    EXPECT_STREQ(r.versionName, "fw100 2026-01-05");
    EXPECT_EQ(Bytes(r.deviceId, r.deviceId + 4), Bytes(kId, kId + 4));

    // A name of all 40 bytes comes back with the NUL after it.
    const std::string forty(40, 'n');
    const Bytes full = Device(0x01, tessaly::sim::BuildUpgradeRequestData(0, 1, forty, 60));
    ASSERT_EQ(c.ParseUpgradeRequest(full.data(), int(full.size()), &r), 1);
    EXPECT_EQ(std::string(r.versionName), forty);
}

TEST(UpgradeCodec, DeviceMessagesAreRecognisedOnlyWhole)
{
    const CCmdDataObj c;
    const Bytes request = Device(0x01, tessaly::sim::BuildUpgradeRequestData(0, 1, "fw"));
    Bytes badSum = request;
    badSum[badSum.size() - 2] ^= 0x01;  // the checksum byte (no escape near the end)

    struct Case {
        const char* name;
        Bytes frame;
        int ready;           // ParseUpgradeReady
        int ack;             // ParseBlockAck result
        int finished;        // ParseUpgradeFinished
    } cases[] = {
        {"ready 1", Device(0x02, {0x01}), 1, 0, 0},
        {"ready 0", Device(0x02, {0x00}), 0, 0, 0},
        {"ready 0x80", Device(0x02, {0x80}), -128, 0, 0},
        {"ready 0xFF reads as not ready", Device(0x02, {0xFF}), -1, 0, 0},
        {"ready of 2 bytes", Device(0x02, {0x01, 0x01}), -1, 0, 0},
        {"ack", Device(0x03, {0x01, 0x00, 0x07}), -1, 1, 0},
        {"ack of 4 bytes", Device(0x03, {0x01, 0x00, 0x07, 0x00}), -1, 0, 0},
        {"ack of 2 bytes", Device(0x03, {0x01, 0x00}), -1, 0, 0},
        {"finished", Device(0x05, {0x00}), -1, 0, 1},
        {"finished of 0 bytes", Device(0x05, {}), -1, 0, 0},
        {"centre class", BuildFrameBytes(kKey, 0xDD, 0x02, {0x01}, 1), -1, 0, 0},
        {"echo 55 FF", Device(0xFF, {0x01}), -1, 0, 0},
        {"flags only", Bytes{0x7E, 0x7E}, -1, 0, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const int len = int(k.frame.size());
        UpgradeRequest r;
        int status = 0;
        int block = 0;
        EXPECT_EQ(c.ParseUpgradeRequest(k.frame.data(), len, &r), 0);
        EXPECT_EQ(c.ParseUpgradeReady(k.frame.data(), len), k.ready);
        EXPECT_EQ(c.ParseBlockAck(k.frame.data(), len, &status, &block), k.ack);
        EXPECT_EQ(c.ParseUpgradeFinished(k.frame.data(), len), k.finished);
    }

    int status = 0;
    int block = 0;
    const Bytes ack = Device(0x03, {0xFC, 0x01, 0x02});
    ASSERT_EQ(c.ParseBlockAck(ack.data(), int(ack.size()), &status, &block), 1);
    EXPECT_EQ(status, -4);
    EXPECT_EQ(block, 0x0102);

    // A wrong checksum is refused by every parser.
    UpgradeRequest r;
    EXPECT_EQ(c.ParseUpgradeRequest(request.data(), int(request.size()), &r), 1);
    EXPECT_EQ(c.ParseUpgradeRequest(badSum.data(), int(badSum.size()), &r), 0);
    EXPECT_EQ(c.ParseUpgradeReady(badSum.data(), int(badSum.size())), -1);
    EXPECT_EQ(c.ParseBlockAck(badSum.data(), int(badSum.size()), &status, &block), 0);
    EXPECT_EQ(c.ParseUpgradeFinished(badSum.data(), int(badSum.size())), 0);
}

TEST(UpgradeCodec, ADataLengthBeyondTheFrameIsRefused)
{
    const CCmdDataObj c;
    // The data-length field is raised after building; the checksum is made right again.
    const auto claim = [](uint8_t cmd, const Bytes& data, uint8_t highByte) {
        Bytes u = tessaly::sim::BuildUnescapedFrame(kKey, 0x55, cmd, data.data(), data.size(), 1);
        u[11] = highByte;
        uint8_t s = 0;
        for (size_t i = 1; i + 2 < u.size(); ++i)
            s = uint8_t(s + u[i]);
        u[u.size() - 2] = s;
        return tessaly::sim::EscapeBytes(u);
    };
    // A request claiming 304 data bytes in a frame that holds 48.
    const Bytes request = claim(0x01, Bytes(48, 0x30), 0x01);
    UpgradeRequest r;
    EXPECT_EQ(c.ParseUpgradeRequest(request.data(), int(request.size()), &r), 0);
    // A ready whose field is 0x0101: the low byte says 1, the frame holds one byte.
    const Bytes ready = claim(0x02, Bytes{0x01}, 0x01);
    EXPECT_EQ(c.ParseUpgradeReady(ready.data(), int(ready.size())), -1);
}

TEST(UpgradeCodec, CutOrDamagedFramesAreRefused)
{
    const CCmdDataObj c;
    const Bytes request = tessaly::sim::BuildUpgradeRequest(kKey, 0, 1, "fw");
    const Bytes ready = tessaly::sim::BuildUpgradeReady(kKey, 1);
    const Bytes ack = tessaly::sim::BuildBlockAck(kKey, 1, 0x7E7D);
    const Bytes finished = tessaly::sim::BuildUpgradeFinished(kKey);
    const auto accepted = [&](const Bytes& f) {
        UpgradeRequest r;
        int status = 0;
        int block = 0;
        const int len = int(f.size());
        return c.ParseUpgradeRequest(f.data(), len, &r) + (c.ParseUpgradeReady(f.data(), len) != -1) +
               c.ParseBlockAck(f.data(), len, &status, &block) + c.ParseUpgradeFinished(f.data(), len);
    };
    for (const Bytes* whole : {&request, &ready, &ack, &finished}) {
        EXPECT_EQ(accepted(*whole), 1);
        // Every cut keeps no closing flag in place, or loses bytes the checksum covers.
        for (size_t n = 0; n < whole->size(); ++n)
            EXPECT_EQ(accepted(Bytes(whole->begin(), whole->begin() + n)), 0) << n;
        // Every single-bit change of a header or data byte breaks the checksum.
        for (size_t i = 1; i + 1 < whole->size(); ++i) {
            Bytes damaged = *whole;
            damaged[i] ^= 0x10;
            EXPECT_EQ(accepted(damaged), 0) << i;
        }
    }
}

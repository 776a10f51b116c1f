/*
 * Checks how frames are escaped for the wire, summed, and validated on the way back. A frame
 * starts and ends with 0x7E, so that value inside it travels as 7D 01, and 0x7D as 7D 02.
 * MakeFrame builds an unescaped frame, Escape gives its wire form, and ValidateFrame has to return
 * the first from the second.
 */
#include "linkservice/FramePrimitives.h"

#include <gtest/gtest.h>

#include <vector>

using Bytes = std::vector<uint8_t>;

namespace {

// The buffer is 8 bytes larger than the room passed on, then cut to the returned length so that
// vectors can be compared directly.
Bytes Escape(const Bytes& in, int room = kEscapeRoom)
{
    Bytes out(static_cast<size_t>(room) + 8, 0xAA);
    out.resize(static_cast<size_t>(EscapeFrame(out.data(), in.data(), static_cast<int>(in.size()), room)));
    return out;
}

Bytes Unescape(const Bytes& in)
{
    Bytes out(in.size() + 1);
    out.resize(static_cast<size_t>(UnescapeFrame(out.data(), in.data(), static_cast<int>(in.size()))));
    return out;
}

// A valid frame: header for device 12 34 56 78, class/command, data; checksum and end flag appended.
Bytes MakeFrame(uint8_t cls, uint8_t cmd, const Bytes& data)
{
    const int n = static_cast<int>(data.size());
    // The first length is n + 8: four device bytes, class, command and the two bytes of the second
    // length, which is n alone. Three data bytes give 00 0B and 00 03, and a frame of 3 + 15 = 18
    // bytes.
    Bytes f = {0x7E, 0x00, 0x02, static_cast<uint8_t>((n + 8) >> 8), static_cast<uint8_t>(n + 8),
               0x12, 0x34, 0x56, 0x78, cls, cmd, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    f.insert(f.end(), data.begin(), data.end());
    f.resize(f.size() + 2);
    AppendChecksum(f.data(), static_cast<int>(f.size()) - 2);
    return f;
}

} // namespace

// The first and last bytes are copied as they are, whatever their value, because they stand where
// the flags belong.
TEST(EscapeFrame, Cases)
{
    struct Case { Bytes in; Bytes out; } cases[] = {
        {{0x7E, 0x7D, 0x41, 0x7E, 0x7E}, {0x7E, 0x7D, 0x02, 0x41, 0x7D, 0x01, 0x7E}},
        {{0x7D, 0x41, 0x7D}, {0x7D, 0x41, 0x7D}},
        {{0x7E}, {0x7E}},
        {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Escape(c.in), c.out);
}

TEST(EscapeFrame, StopsAtRoomWithoutHalfPair)
{
    Bytes in = {0x7E, 0x41, 0x7E, 0x42, 0x7E};
    EXPECT_EQ(Escape(in, 2), (Bytes{0x7E, 0x41}));
    // One byte is left but the pair 7D 01 needs two, so the output ends before it.
    EXPECT_EQ(Escape(in, 3), (Bytes{0x7E, 0x41}));
    EXPECT_EQ(Escape(in, 4), (Bytes{0x7E, 0x41, 0x7D, 0x01}));
}

// A 7D followed by something other than 01 or 02, or by nothing, is kept unchanged.
TEST(UnescapeFrame, Cases)
{
    struct Case { Bytes in; Bytes out; } cases[] = {
        {{0x7E, 0x7D, 0x03, 0x7E}, {0x7E, 0x7D, 0x03, 0x7E}},
        {{0x7E, 0x41, 0x7D, 0x01}, {0x7E, 0x41, 0x7E}},
        {{0x7E, 0x41, 0x7D}, {0x7E, 0x41, 0x7D}},
        {{0x7E, 0x7D, 0x02, 0x7D, 0x01, 0x7E}, {0x7E, 0x7D, 0x7E, 0x7E}},
        {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Unescape(c.in), c.out);
}

TEST(ByteSum, Cases)
{
    const uint8_t ff02[] = {0xFF, 0x02};
    EXPECT_EQ(ByteSum(ff02, 0), 0);
    EXPECT_EQ(ByteSum(ff02, -3), 0);
    EXPECT_EQ(ByteSum(ff02, 2), 0x01);
}

TEST(AppendChecksum, WorkedExample)
{
    uint8_t f[16] = {0x7E, 0x00, 0x02, 0x00, 0x09, 0x12, 0x34, 0x56, 0x78, 0xD0, 0x00, 0x00, 0x01, 0x01};
    AppendChecksum(f, 14);
    // The sum leaves out the start flag: bytes 1 to 13 add up to 0x1F1, and the low byte F1 is
    // stored.
    EXPECT_EQ(f[14], 0xF1);
    EXPECT_EQ(f[15], 0x7E);
}

TEST(ValidateFrame, AcceptsAndRefuses)
{
    Bytes good = MakeFrame(0x50, 0x01, {0x7E, 0x7D, 0x00});
    Bytes wire = Escape(good);
    uint8_t out[kFrameWorkArea];
    EXPECT_EQ(ValidateFrame(wire.data(), static_cast<int>(wire.size()), out, sizeof out), static_cast<int>(good.size()));
    EXPECT_EQ(Bytes(out, out + good.size()), good);

    Bytes badSum = good;
    badSum[badSum.size() - 2]++;
    EXPECT_EQ(ValidateFrame(badSum.data(), static_cast<int>(badSum.size()), out, sizeof out), 0);

    EXPECT_EQ(ValidateFrame(good.data(), static_cast<int>(good.size()), out, static_cast<int>(good.size()) - 1), 0);

    // Wrong version and length fields, correct checksum: accepted.
    Bytes odd = good;
    odd[1] = 0x09;
    odd[4] = 0x77;
    odd[odd.size() - 2] = ByteSum(odd.data() + 1, static_cast<int>(odd.size()) - 3);
    EXPECT_GT(ValidateFrame(odd.data(), static_cast<int>(odd.size()), out, sizeof out), 0);

    // The sum of the single byte 00 matches its checksum, so this frame is refused for its length.
    Bytes shortFrame = {0x7E, 0x00, 0x00, 0x7E};
    EXPECT_EQ(ValidateFrame(shortFrame.data(), 4, out, sizeof out), 0);
    // The start flag is not part of the sum, so the checksum still holds and the flag alone causes
    // the refusal.
    Bytes noStart = good;
    noStart[0] = 0x00;
    EXPECT_EQ(ValidateFrame(noStart.data(), static_cast<int>(noStart.size()), out, sizeof out), 0);
}

TEST(ValidateFrame, RefusesInputLargerThanWorkArea)
{
    Bytes big = MakeFrame(0x50, 0x01, Bytes(1500, 0x41));
    Bytes out(4000, 0xCC);
    EXPECT_EQ(ValidateFrame(big.data(), static_cast<int>(big.size()), out.data(), static_cast<int>(out.size())), 0);
    for (uint8_t b : out)
        ASSERT_EQ(b, 0xCC);
    // The frame adds 15 bytes to its data, so this one fills the work area exactly.
    Bytes limit = MakeFrame(0x50, 0x01, Bytes(kFrameWorkArea - 15, 0x41));
    EXPECT_EQ(ValidateFrame(limit.data(), static_cast<int>(limit.size()), out.data(), 4000), kFrameWorkArea);
}

TEST(IsUpgradeLogin, DataLengthBoundary)
{
    // Each 0x7E takes two bytes on the wire, so 47 of them travel as 94. The limit of 48 must
    // therefore apply to the unescaped data.
    Bytes f47 = Escape(MakeFrame(0x55, 0x01, Bytes(47, 0x7E)));
    Bytes f48 = Escape(MakeFrame(0x55, 0x01, Bytes(48, 0x7E)));
    Bytes other = Escape(MakeFrame(0x55, 0x02, Bytes(48, 0x00)));
    EXPECT_EQ(IsUpgradeLogin(f47.data(), static_cast<int>(f47.size())), 0);
    EXPECT_EQ(IsUpgradeLogin(f48.data(), static_cast<int>(f48.size())), 1);
    EXPECT_EQ(IsUpgradeLogin(other.data(), static_cast<int>(other.size())), 0);
}

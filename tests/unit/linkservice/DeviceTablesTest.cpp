// The device list, the record queue and the first-read classification, without sockets.
#include "linkservice/DeviceList.h"
#include "linkservice/FirstRead.h"
#include "linkservice/FramePrimitives.h"
#include "linkservice/RecordQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace quaylink;

namespace {

// Both times start at 100, so a later 555 can only come from Touch. The default socket of 1 makes
// the 9 given to a repeated key recognisable.
ModemEntry Entry(uint32_t key, uint32_t socket = 1)
{
    ModemEntry e{};
    e.socket = socket;
    e.info.deviceKey = key;
    e.info.loginTime = e.info.refreshTime = 100;
    return e;
}

// Reads the keys by asking for positions from 0 up until At returns false. It depends on At
// refusing the first position past the end, which also ends the loop at once on an empty list.
std::vector<uint32_t> Keys(const DeviceList& l)
{
    std::vector<uint32_t> keys;
    ModemEntry e;
    for (size_t i = 0; l.At(i, e); ++i)
        keys.push_back(e.info.deviceKey);
    return keys;
}

TEST(DeviceList, KeepsRegistrationOrderAndMovesARepeatToTheEnd)
{
    DeviceList l;
    for (uint32_t k : {1u, 2u, 3u, 4u})
        l.Append(Entry(k));
    EXPECT_EQ(Keys(l), (std::vector<uint32_t>{1, 2, 3, 4}));
    // Key 2 is already in the list: the old entry goes and the new one lands at the end, so the
    // count stays 4. The socket 9 read at position 2 further down shows that the new entry's
    // contents are kept, not just the old entry moved.
    l.Append(Entry(2, 9));
    EXPECT_EQ(Keys(l), (std::vector<uint32_t>{1, 3, 4, 2}));
    l.Remove(3);
    // Removing a key that is not in the list changes nothing.
    l.Remove(77);
    EXPECT_EQ(Keys(l), (std::vector<uint32_t>{1, 4, 2}));
    EXPECT_TRUE(l.Touch(4, 555));
    EXPECT_FALSE(l.Touch(3, 555));
    ModemEntry e;
    ASSERT_TRUE(l.At(1, e));
    EXPECT_EQ(e.info.refreshTime, 555u);
    ASSERT_TRUE(l.At(2, e));
    EXPECT_EQ(e.socket, 9u);
    EXPECT_FALSE(l.At(3, e));
    // Positions asked backwards and after a change still come out right.
    ASSERT_TRUE(l.At(0, e));
    EXPECT_EQ(e.info.deviceKey, 1u);
    // The list is now 1, 4, 2, 5, so the new key answers at position 3, which was past the end a
    // few lines above.
    l.Append(Entry(5));
    ASSERT_TRUE(l.At(3, e));
    EXPECT_EQ(e.info.deviceKey, 5u);
    l.Clear();
    EXPECT_EQ(l.Count(), 0u);
    EXPECT_FALSE(l.At(0, e));
}

TEST(RecordQueue, FirstInFirstOutAcrossBlocks)
{
    RecordQueue q;
    uint8_t bytes[4096];
    for (int i = 0; i < 4096; ++i)
        bytes[i] = uint8_t(i);
    for (uint32_t i = 0; i < 300; ++i)
        q.Push(7000 + i, i, 1000 + i, bytes, int(i % 2 ? 4096 : i));
    EXPECT_EQ(q.Size(), 300u);
    DataRecord r;
    platform::net::SocketHandle source;
    for (uint32_t i = 0; i < 150; ++i) {
        ASSERT_TRUE(q.Pop(r, source));
        EXPECT_EQ(r.deviceKey, i);
        EXPECT_EQ(source, 7000 + i);
    }
    for (uint32_t i = 300; i < 400; ++i)
        q.Push(7000 + i, i, 1000 + i, bytes, 10);
    for (uint32_t i = 150; i < 400; ++i) {
        ASSERT_TRUE(q.Pop(r, source));
        ASSERT_EQ(r.deviceKey, i);
        ASSERT_EQ(source, 7000 + i);
        ASSERT_EQ(r.receiveTime, 1000 + i);
        const int n = i >= 300 ? 10 : int(i % 2 ? 4096 : i);
        ASSERT_EQ(r.length, n);
        ASSERT_EQ(r.valid, 1);
        ASSERT_EQ(0, std::memcmp(r.data, bytes, size_t(n)));
        ASSERT_EQ(r.data[n], 0);
    }
    EXPECT_FALSE(q.Pop(r, source));
    q.Push(1, 1, 2, bytes, 3);
    q.Clear();
    EXPECT_EQ(q.Size(), 0u);
    EXPECT_FALSE(q.Pop(r, source));
    // A record never shows bytes of an older one behind its own.
    q.Push(1, 1, 2, bytes, 4096);
    ASSERT_TRUE(q.Pop(r, source));
    q.Push(2, 2, 2, bytes, 1);
    std::memset(&r, 0xEE, sizeof r);
    ASSERT_TRUE(q.Pop(r, source));
    RecordQueue::ClearTail(r);
    EXPECT_EQ(r.length, 1);
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.reserved[2], 0);
    for (size_t i = 1; i < sizeof r.data; ++i)
        ASSERT_EQ(r.data[i], 0) << i;
}

// An unescaped frame: header for `id`, class, command, n data bytes of `fill`, sum, flag.
std::vector<uint8_t> Frame(const uint8_t id[4], uint8_t cls, uint8_t cmd, const uint8_t* data, int n, uint8_t version)
{
    // The 15 extra bytes are 13 of header, one sum and one closing flag. The first length field
    // counts from the id to the end of the data, n + 8, and the second counts the data alone, both
    // high byte first. With n = 20 they hold 28 and 20, and the frame is 35 bytes long.
    std::vector<uint8_t> f(size_t(n) + 15, 0);
    const uint8_t head[13] = {0x7E, 0x00, version, uint8_t((n + 8) >> 8), uint8_t(n + 8), id[0], id[1], id[2], id[3],
                              cls, cmd, uint8_t(n >> 8), uint8_t(n)};
    std::memcpy(f.data(), head, sizeof head);
    std::memcpy(f.data() + 13, data, size_t(n));
    AppendChecksum(f.data(), 13 + n);
    return f;
}

// name20 must point to at least 20 readable bytes, padded with blanks if the name is shorter; its
// closing zero is not sent.
std::vector<uint8_t> Registration(const uint8_t id[4], const char* name20)
{
    return Frame(id, 0x50, 0x00, reinterpret_cast<const uint8_t*>(name20), 20, 2);
}

TEST(FirstRead, RegistrationReplyAndKey)
{
    const uint8_t id[4] = {0x12, 0x34, 0x56, 0x78};
    auto f = Registration(id, "13800138000         ");
    const FirstRead r = ClassifyFirstRead(f.data(), int(f.size()));
    ASSERT_EQ(r.kind, FirstReadKind::Registration);
    EXPECT_EQ(r.deviceKey, 0x12345678u);
    // The length 9 is the 8 fixed bytes plus one data byte. The sum covers what lies between the
    // opening flag and itself: it adds up to 0x1F1, of which the low byte 0xF1 is kept.
    const uint8_t reply[16] = {0x7E, 0x00, 0x02, 0x00, 0x09, 0x12, 0x34, 0x56,
                               0x78, 0xD0, 0x00, 0x00, 0x01, 0x01, 0xF1, 0x7E};
    ASSERT_EQ(r.replyLength, 16);
    EXPECT_EQ(0, std::memcmp(r.reply, reply, 16));
    // The nine trailing blanks of the name come back as zeros, so the comparison covers all 20
    // bytes rather than stopping at the first zero.
    EXPECT_EQ(std::string(r.name, 20), std::string("13800138000") + std::string(9, '\0'));
}

TEST(FirstRead, ClassificationTable)
{
    const uint8_t id[4] = {0x01, 0x02, 0x03, 0x04};
    auto reg = Registration(id, "ABCDEFGHIJKLMNOPQRST");
    auto badSum = reg;
    // Index 33 is 13 + 20, the sum. XOR with a nonzero value is certain to change it, whatever the
    // sum was.
    badSum[33] ^= 0x5A;
    auto longer = reg;
    longer.resize(300, 0x11); // later bytes do not matter
    auto wrongCmd = reg;
    wrongCmd[10] = 0x01;
    auto noEndFlag = reg;
    // Index 34 holds the closing flag of a frame with 20 data bytes.
    noEndFlag[34] = 0x7D;

    const std::vector<uint8_t> data(48, 0x30);
    auto upgrade = Frame(id, 0x55, 0x01, data.data(), 48, 1);
    auto upgrade47 = Frame(id, 0x55, 0x01, data.data(), 47, 1);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        FirstReadKind kind;
    };
    const Case cases[] = {
        {"registration", reg, FirstReadKind::Registration},
        {"checksum not checked", badSum, FirstReadKind::Registration},
        {"longer read", longer, FirstReadKind::Registration},
        {"34 bytes", std::vector<uint8_t>(reg.begin(), reg.begin() + 34), FirstReadKind::Refused},
        {"heartbeat command", wrongCmd, FirstReadKind::Refused},
        {"no flag at 34", noEndFlag, FirstReadKind::Refused},
        {"upgrade login", upgrade, FirstReadKind::UpgradeLogin},
        {"upgrade login, 47 data bytes", upgrade47, FirstReadKind::Refused},
        {"empty", {}, FirstReadKind::Refused},
    };
    for (const Case& tc : cases) {
        const FirstRead r = ClassifyFirstRead(tc.bytes.data(), int(tc.bytes.size()));
        // The kinds are compared as ints so that a failure prints plain numbers.
        EXPECT_EQ(int(r.kind), int(tc.kind)) << tc.what;
        if (tc.kind == FirstReadKind::UpgradeLogin) {
            EXPECT_EQ(r.replyLength, 0);
            EXPECT_EQ(std::string(r.name), "Upgrade State");
            EXPECT_EQ(r.deviceKey, 0x01020304u);
        }
    }
    // 35 bytes is the shortest read taken as a registration. This name fills all 20 places, so it
    // is read by length and not up to a zero.
    EXPECT_EQ(std::string(ClassifyFirstRead(reg.data(), 35).name, 20), "ABCDEFGHIJKLMNOPQRST");
}

TEST(FirstRead, BareHeartbeat)
{
    // The sum byte at index 13 is 0 although the bytes add up to 0x65, so the answer does not
    // depend on it. Length and command do count: 14 or 16 bytes, or command 0x10, are refused.
    uint8_t hb[16] = {0x7E, 0, 2, 0, 8, 1, 2, 3, 4, 0x50, 0x01, 0, 0, 0, 0x7E};
    EXPECT_TRUE(IsBareHeartbeat(hb, 15));
    EXPECT_FALSE(IsBareHeartbeat(hb, 16));
    EXPECT_FALSE(IsBareHeartbeat(hb, 14));
    hb[10] = 0x10;
    EXPECT_FALSE(IsBareHeartbeat(hb, 15));
}

} // namespace

/*
 * Checks how device messages are treated: which get an answer and with what bytes, which count as
 * reply text, and whether the message table can be searched without ambiguity. Expected answers
 * come from literal bytes or from BuildFrame, so a change in framing shows up here as well.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "protocol/Frame.h"
#include "protocol/Messages.h"

using namespace protocol;
using Bytes = std::vector<uint8_t>;

namespace {

// BuildAnswer's return value is used as the length, so a message without an answer, for which it
// returns 0, gives an empty vector.
Bytes Answer(uint8_t cls, uint8_t cmd, const Bytes& d)
{
    uint8_t out[64];
    const int n = BuildAnswer(out, sizeof out, cls, cmd, d.data(), static_cast<int>(d.size()), "12345678");
    return Bytes(out, out + n);
}

TEST(MessageSet, AnswersOfTheDeviceMessages)
{
    // Heartbeat: the 16-byte D0 01 {01}.
    EXPECT_EQ(Answer(0x50, 0x01, {0xAA}),
              (Bytes{0x7E, 0x00, 0x02, 0x00, 0x09, 0x12, 0x34, 0x56, 0x78, 0xD0, 0x01, 0x00, 0x01, 0x01, 0xF2, 0x7E}));
    // Data report and alarm echo the report number; 7E leaves as 7D 01.
    const Bytes report = Answer(0x50, 0x10, {0x7E, 0x01});
    // Of the report's data 7E 01 only the first byte returns, behind a leading 01. The 7E
    // therefore sits at index 14 and its escape makes the frame 18 bytes long.
    EXPECT_EQ(report, BuildFrame(Bytes{0x01, 0x7E}.data(), 2, "12345678", 0xD0, 0x10));
    ASSERT_EQ(report.size(), 18u);
    EXPECT_EQ(report[14], 0x7D);
    EXPECT_EQ(report[15], 0x01);
    EXPECT_EQ(Answer(0x50, 0x14, {0x05}), BuildFrame(Bytes{0x01, 0x05}.data(), 2, "12345678", 0xD0, 0x14));
    // An empty report still gets its answer, with report number 0.
    EXPECT_EQ(Answer(0x50, 0x10, {}), BuildFrame(Bytes{0x01, 0x00}.data(), 2, "12345678", 0xD0, 0x10));
    // The upgrade echo: DD FF without data, version 2.
    const Bytes echo = Answer(0x55, 0xFF, {1, 2, 3});
    EXPECT_EQ(echo, BuildFrame(nullptr, 0, "12345678", 0xDD, 0xFF));
    EXPECT_EQ(echo[2], 0x02);
    // No answer from the program.
    for (auto [cls, cmd] : std::vector<std::pair<uint8_t, uint8_t>>{
             {0x50, 0x00}, {0x50, 0x11}, {0x50, 0x12}, {0x50, 0x13}, {0x50, 0x20}, {0x50, 0x24},
             {0x50, 0x30}, {0x50, 0x35}, {0x50, 0xFF}, {0x50, 0x99}, {0x55, 0x01}, {0x55, 0x05}, {0xD0, 0x10}})
        EXPECT_TRUE(Answer(cls, cmd, {1}).empty()) << std::hex << int(cls) << " " << int(cmd);
}

TEST(MessageSet, ReplyTextOfParsedFrames)
{
    // Reply text is the default: the eight pairs listed are the exceptions, and unknown commands
    // and classes count as reply text. The class matters too, since 0x50 0x10 is excepted but 0xD0
    // 0x10 is not.
    const std::set<std::pair<int, int>> notReply = {{0x50, 0x10}, {0x50, 0x12}, {0x50, 0x13}, {0x50, 0x14},
                                                    {0x50, 0x24}, {0x50, 0x30}, {0x50, 0x35}, {0x50, 0xFF}};
    for (int cls : {0x50, 0x55, 0xD0, 0x12})
        for (int cmd = 0; cmd < 256; ++cmd)
            EXPECT_EQ(IsReplyText(uint8_t(cls), uint8_t(cmd)), !notReply.count({cls, cmd}))
                << std::hex << cls << " " << cmd;
}

TEST(MessageSet, TableNamesEveryMessageOnce)
{
    // Direction is part of the key, so one class and command may appear once for each direction.
    std::set<std::tuple<int, int, int>> seen;
    for (const auto& m : MessageTable()) {
        EXPECT_TRUE(seen.insert({m.cls, m.cmd, int(m.direction)}).second) << m.name;
        EXPECT_EQ(m.direction == Direction::ToDevice, m.cls == 0xD0 || m.cls == 0xDD) << m.name;
        // Addresses are compared, so the lookup must return the table's own entry; m has to stay a
        // reference, as a copy would have another address.
        EXPECT_EQ(FindMessage(m.cls, m.cmd, m.direction), &m);
    }
    // An unknown pair gives null, not a substitute entry. Without a direction the lookup finds a
    // 0x50 entry, while the D0 entry below is asked for with ToDevice.
    EXPECT_EQ(FindMessage(0x50, 0x99), nullptr);
    EXPECT_STREQ(FindMessage(0x50, 0x10)->name, "DataReport");
    EXPECT_STREQ(FindMessage(0xD0, 0x20, Direction::ToDevice)->name, "AtCommand");
}

} // namespace

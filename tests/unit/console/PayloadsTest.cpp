#include "console/Payloads.h"

#include <gtest/gtest.h>

#include "protocol/Frame.h"

namespace {

using console::OutputChoice;
using console::RelayRefusal;
using console::TransparentRefusal;
using Bytes = std::vector<uint8_t>;

constexpr const char* kId = "00bc614e";  // device 12345678

// The data bytes the frame really carries, read back through the parser.
Bytes FrameData(const Bytes& frame, uint8_t expectCls, uint8_t expectCmd)
{
    uint8_t data[protocol::kParseDataBuffer];
    int n = 0;
    uint8_t cls = 0, cmd = 0;
    EXPECT_GE(protocol::ParseFrame(frame.data(), static_cast<int>(frame.size()), data, &n, &cls, &cmd), 0);
    EXPECT_EQ(cls, expectCls);
    EXPECT_EQ(cmd, expectCmd);
    return Bytes(data, data + n);
}

TEST(ConsoleHexText, ConversionTable)
{
    struct Case {
        const char* text;
        int result;
        Bytes bytes;
    } cases[] = {
        {"7e 7D 01", 3, {0x7E, 0x7D, 0x01}},
        {"1 2 3", 1, {0x12}},          // blanks between digits; last digit dropped
        {"   ", 0, {}},
        {"4", 0, {}},
        {"41 4G 43", -1, {0x41}},      // stops at G, keeps what it made
        {"a1B2", 2, {0xA1, 0xB2}},
    };
    for (const auto& c : cases) {
        Bytes out;
        EXPECT_EQ(console::HexTextToBytes(c.text, out), c.result) << c.text;
        EXPECT_EQ(out, c.bytes) << c.text;
    }
    EXPECT_EQ(console::BytesToHexText("AB"), "41 42 ");
    EXPECT_EQ(console::BytesToHexText(std::string("\x00\xff", 2)), "00 FF ");
}

TEST(ConsoleHexText, TickAndUntickTheBox)
{
    EXPECT_FALSE(console::HexSendTicked("").has_value());
    EXPECT_EQ(console::HexSendTicked("AB").value(), "41 42 ");
    EXPECT_EQ(console::HexSendUnticked("41 42 00 43").value(), "AB");
    EXPECT_FALSE(console::HexSendUnticked("  ").has_value());
    EXPECT_FALSE(console::HexSendUnticked("4").has_value());
    // -1 still shows what was converted
    EXPECT_EQ(console::HexSendUnticked("41 zz").value(), "A");
}

TEST(ConsoleTransparentSend, FramesOfTheExamples)
{
    auto text = console::PlanTransparentSend(kId, "ABC", false);
    ASSERT_EQ(text.refusal, 0);
    EXPECT_EQ(text.key, 12345678u);
    EXPECT_EQ(FrameData(text.frame, 0xD0, 0xFE), (Bytes{0x41, 0x42, 0x43}));

    auto hex = console::PlanTransparentSend(kId, "7e 7D 01", true);
    ASSERT_EQ(hex.refusal, 0);
    EXPECT_EQ(FrameData(hex.frame, 0xD0, 0xFE), (Bytes{0x7E, 0x7D, 0x01}));

    auto blanks = console::PlanTransparentSend(kId, "   ", true);
    ASSERT_EQ(blanks.refusal, 0);
    EXPECT_TRUE(FrameData(blanks.frame, 0xD0, 0xFE).empty());
}

TEST(ConsoleTransparentSend, RefusalsInOrder)
{
    const std::string max(1435, 'x'), over(1436, 'x');
    std::string hexOver;
    for (int i = 0; i < 1436; ++i)
        hexOver += "ab";
    struct Case {
        std::string id, content;
        bool hex;
        TransparentRefusal refusal;
    } cases[] = {
        {"", "A", false, TransparentRefusal::NoDevice},
        {kId, "", false, TransparentRefusal::NoContent},
        {kId, max, false, TransparentRefusal::None},
        {kId, over, false, TransparentRefusal::TooLong},
        {kId, hexOver, true, TransparentRefusal::TooLong},       // counts bytes, not digits
        {kId, std::string(2870, 'a'), true, TransparentRefusal::None},
        {kId, "41 4x", true, TransparentRefusal::BadHex},
        {"00bc614", "A", false, TransparentRefusal::BadDeviceId},
        {"00bc614g", "A", false, TransparentRefusal::BadDeviceId},
        {"00bc614e0", "A", false, TransparentRefusal::BadDeviceId},
        {"", over, false, TransparentRefusal::NoDevice},
    };
    for (const auto& c : cases) {
        const auto plan = console::PlanTransparentSend(c.id, c.content, c.hex);
        EXPECT_EQ(plan.refusal, static_cast<int>(c.refusal)) << c.id << " / " << c.content.size();
        EXPECT_EQ(plan.frame.empty(), c.refusal != TransparentRefusal::None);
    }
}

TEST(ConsoleRelayControl, PayloadsOfTheExamples)
{
    std::array<OutputChoice, 4> opto{}, relay{};
    relay[1].style = 1;  // relay 2 "Connect"
    auto plan = console::PlanRelayControl(kId, opto, relay);
    ASSERT_EQ(plan.refusal, 0);
    EXPECT_EQ(plan.data, (Bytes{0x01, 0x06, 0x01, 0, 0, 0, 0}));
    EXPECT_EQ(FrameData(plan.frame, 0xD0, 0x11), plan.data);

    opto = {};
    relay = {};
    opto[0] = {5, "50"};
    relay[3].style = 0;
    plan = console::PlanRelayControl(kId, opto, relay);
    EXPECT_EQ(plan.data, (Bytes{0x02, 0x01, 0x05, 0, 0, 0, 0x32, 0x08, 0x00, 0, 0, 0, 0}));

    opto = {};
    relay = {};
    opto[2] = {1, "7"};      // the period goes out for every style
    opto[3] = {5, "70000"};
    plan = console::PlanRelayControl(kId, opto, relay);
    EXPECT_EQ(plan.data, (Bytes{0x02, 0x03, 0x01, 0, 0, 0, 7, 0x04, 0x05, 0x00, 0x01, 0x11, 0x70}));
}

TEST(ConsoleRelayControl, Refusals)
{
    std::array<OutputChoice, 4> opto{}, relay{};
    EXPECT_EQ(console::PlanRelayControl("", opto, relay).refusal, static_cast<int>(RelayRefusal::NoDevice));
    EXPECT_EQ(console::PlanRelayControl("1234567", opto, relay).refusal,
              static_cast<int>(RelayRefusal::BadDeviceId));
    EXPECT_EQ(console::PlanRelayControl(kId, opto, relay).refusal, static_cast<int>(RelayRefusal::NoOperation));

    opto[0] = {1, ""};
    opto[1] = {5, ""};
    relay[0].style = 1;
    const auto plan = console::PlanRelayControl(kId, opto, relay);
    EXPECT_EQ(plan.refusal, static_cast<int>(RelayRefusal::SquareWave));
    EXPECT_EQ(plan.squareWaveOutput, 2);
    EXPECT_TRUE(plan.frame.empty());
}

} // namespace

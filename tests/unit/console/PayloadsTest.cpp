/*
 * Checks the functions that turn entered texts and choices into frames for a device: transparent
 * data, relay control, channel queries, messages without data and upgrade parameters. A plan
 * carries either refusal 0 and a frame, or a refusal and an empty frame. FrameData runs a frame
 * back through the parser, so the tests compare the data a receiver would read. The query sequence
 * lives outside the plans and is shared by the tests, so a test that depends on it sets it first.
 */
#include "console/Payloads.h"

#include <gtest/gtest.h>

#include "platform/sys/Gbk.h"
#include "protocol/Frame.h"

namespace {

using console::OutputChoice;
using console::QueryRefusal;
using console::UpgradeFields;
using console::UpgradeRefusal;
using console::RelayRefusal;
using console::TransparentRefusal;
using Bytes = std::vector<uint8_t>;
using Channels = std::array<bool, 8>;

// Eight hex digits including the leading zeros; 0x00BC614E is the key the plans are expected to
// carry.
constexpr const char* kId = "00bc614e";  // device 12345678

// The data bytes the frame really carries, read back through the parser.
Bytes FrameData(const Bytes& frame, uint8_t expectCls, uint8_t expectCmd)
{
    // ParseFrame is given no size for this buffer, so it has the size the protocol names for it.
    uint8_t data[protocol::kParseDataBuffer];
    int n = 0;
    uint8_t cls = 0, cmd = 0;
    // EXPECT is used because an ASSERT needs a function that returns void. The outputs start at 0,
    // so a parse that sets nothing still gives defined values and an empty result.
    EXPECT_GE(protocol::ParseFrame(frame.data(), static_cast<int>(frame.size()), data, &n, &cls, &cmd), 0);
    EXPECT_EQ(cls, expectCls);
    EXPECT_EQ(cmd, expectCmd);
    return Bytes(data, data + n);
}

TEST(ConsoleHexText, ConversionTable)
{
    // `result` is the returned count, or -1 for a character that is no hex digit; `bytes` is what
    // the output holds even then. In "1 2 3" the digits pair up across the blanks to 0x12, and the
    // 3 has no partner.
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
    // A blank follows every byte, the last one too.
    EXPECT_EQ(console::BytesToHexText("AB"), "41 42 ");
    // The length is given because a string built from the bare literal would end at the zero byte
    // and be empty.
    EXPECT_EQ(console::BytesToHexText(std::string("\x00\xff", 2)), "00 FF ");
}

TEST(ConsoleHexText, TickAndUntickTheBox)
{
    EXPECT_FALSE(console::HexSendTicked("").has_value());
    EXPECT_EQ(console::HexSendTicked("AB").value(), "41 42 ");
    // Four bytes are converted, but the text ends at the zero byte, so the 43 after it does not
    // show.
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

    // Blanks count as content, so this is not refused as empty; they convert to zero bytes and a
    // frame without data goes out.
    auto blanks = console::PlanTransparentSend(kId, "   ", true);
    ASSERT_EQ(blanks.refusal, 0);
    EXPECT_TRUE(FrameData(blanks.frame, 0xD0, 0xFE).empty());
}

TEST(ConsoleTransparentSend, RefusalsInOrder)
{
    // 1435 data bytes are the most a plan accepts, so these two sit on either side of the limit.
    const std::string max(1435, 'x'), over(1436, 'x');
    std::string hexOver;
    for (int i = 0; i < 1436; ++i)
        hexOver += "ab";
    // The limit applies after the conversion: 2870 hex digits are 1435 bytes and pass, while 1436
    // pairs do not. The last case has two faults, no device and too much text, and the missing
    // device is reported.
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
        // Checked both ways: a refusal has no frame, and an accepted plan has one.
        EXPECT_EQ(plan.frame.empty(), c.refusal != TransparentRefusal::None);
    }
}

TEST(ConsoleRelayControl, PayloadsOfTheExamples)
{
    std::array<OutputChoice, 4> opto{}, relay{};
    relay[1].style = 1;  // relay 2 "Connect"
    auto plan = console::PlanRelayControl(kId, opto, relay);
    ASSERT_EQ(plan.refusal, 0);
    // One entry: 01 is the number of entries, 06 the output, 01 the style, then four period bytes.
    // Outputs 1 to 4 are the opto ones and the relays follow as 5 to 8, so relay index 1 becomes
    // 6.
    EXPECT_EQ(plan.data, (Bytes{0x01, 0x06, 0x01, 0, 0, 0, 0}));
    EXPECT_EQ(FrameData(plan.frame, 0xD0, 0x11), plan.data);

    opto = {};
    relay = {};
    opto[0] = {5, "50"};
    // Style 0 is a real choice and makes an entry, so an untouched OutputChoice has to hold some
    // other style.
    relay[3].style = 0;
    plan = console::PlanRelayControl(kId, opto, relay);
    EXPECT_EQ(plan.data, (Bytes{0x02, 0x01, 0x05, 0, 0, 0, 0x32, 0x08, 0x00, 0, 0, 0, 0}));

    opto = {};
    relay = {};
    opto[2] = {1, "7"};      // the period goes out for every style
    // 70000 is 0x00011170 and goes out high byte first, as 00 01 11 70.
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

    // Style 1 passes with an empty period, style 5 does not. The plan names the output by its
    // number from 1, so index 1 is reported as 2.
    opto[0] = {1, ""};
    opto[1] = {5, ""};
    relay[0].style = 1;
    const auto plan = console::PlanRelayControl(kId, opto, relay);
    EXPECT_EQ(plan.refusal, static_cast<int>(RelayRefusal::SquareWave));
    EXPECT_EQ(plan.squareWaveOutput, 2);
    EXPECT_TRUE(plan.frame.empty());
}

// ---- queries, restart and upgrade parameters ------------------------------------------------

Channels Ticked(std::initializer_list<int> channels)
{
    Channels c{};
    // Channels are numbered from 1, so channel 2 sets index 1. The list must stay within 1 to 8; a
    // 0 would wrap to a huge index.
    for (int n : channels)
        c[static_cast<size_t>(n - 1)] = true;
    return c;
}

Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes Filled(size_t n, uint8_t b)
{
    // Parentheses give n copies of b; braces would mean a list of the two values.
    return Bytes(n, b);
}

TEST(ConsoleChannelQuery, PayloadsAndSequence)
{
    // The data is the sequence byte, then a count and the channel numbers for digital, then the
    // same for analog. The first case reads 01, then 02 with 02 05, then 01 with 08. The sequence
    // is stepped before it is sent, so 6 goes out as 07, and its low byte alone is carried.
    struct Case {
        uint16_t sequenceBefore;
        Channels digital, analog;
        Bytes data;
    } cases[] = {
        {0, Ticked({2, 5}), Ticked({8}), {0x01, 0x02, 0x02, 0x05, 0x01, 0x08}},
        {6, Ticked({}), Ticked({1, 2}), {0x07, 0x00, 0x02, 0x01, 0x02}},
        {0x01FF, Ticked({1, 2, 3, 4, 5, 6, 7, 8}), Ticked({1, 2, 3, 4, 5, 6, 7, 8}),
         {0x00, 8, 1, 2, 3, 4, 5, 6, 7, 8, 8, 1, 2, 3, 4, 5, 6, 7, 8}},   // low byte of 0x0200
        {0xFFFE, Ticked({8}), Ticked({}), {0xFF, 0x01, 0x08, 0x00}},
        {0xFFFF, Ticked({1}), Ticked({}), {0x00, 0x01, 0x01, 0x00}},       // wraps to 0
    };
    for (const auto& c : cases) {
        console::SetQuerySequence(c.sequenceBefore);
        const auto plan = console::PlanChannelQuery(kId, c.digital, c.analog);
        ASSERT_EQ(plan.refusal, 0);
        EXPECT_EQ(plan.key, 12345678u);
        EXPECT_EQ(plan.data, c.data) << "sequence " << c.sequenceBefore;
        EXPECT_EQ(FrameData(plan.frame, 0xD0, 0x12), c.data);
    }
    // After the wrap the sequence goes on from 0: the next query carries 01.
    console::SetQuerySequence(0xFFFF);
    EXPECT_EQ(console::PlanChannelQuery(kId, Ticked({1}), {}).data[0], 0x00);
    EXPECT_EQ(console::PlanChannelQuery(kId, Ticked({1}), {}).data[0], 0x01);
    // The stored value is the one last sent, not the next one.
    EXPECT_EQ(console::CurrentQuerySequence(), 1);
}

TEST(ConsoleChannelQuery, RefusalsSendNothingAndKeepTheSequence)
{
    // Any step made by a refused query would show as 42 at the end.
    console::SetQuerySequence(41);
    struct Case {
        const char* id;
        Channels digital;
        QueryRefusal refusal;
    } cases[] = {
        {"00bc614", Ticked({1}), QueryRefusal::BadDeviceId},    // 7 characters
        {"00bc614e0", Ticked({1}), QueryRefusal::BadDeviceId},  // 9 characters
        {"00bc61xe", Ticked({1}), QueryRefusal::BadDeviceId},
        {"", {}, QueryRefusal::BadDeviceId},                    // the ID is checked first
        {kId, {}, QueryRefusal::NoChannel},
    };
    for (const auto& c : cases) {
        const auto plan = console::PlanChannelQuery(c.id, c.digital, {});
        EXPECT_EQ(plan.refusal, static_cast<int>(c.refusal)) << c.id;
        EXPECT_TRUE(plan.frame.empty());
    }
    EXPECT_EQ(console::CurrentQuerySequence(), 41);
}

TEST(ConsoleEmptyMessages, CounterRestartAndVersionQuery)
{
    // The three planners share one signature and differ in the command byte, so one loop covers
    // them.
    const struct {
        console::SendPlan (*plan)(std::string_view);
        uint8_t cmd;
    } messages[] = {{console::PlanCounterQuery, 0x13}, {console::PlanResetDevice, 0x24},
                    {console::PlanQueryVersion, 0x35}};
    for (const auto& m : messages) {
        const auto plan = m.plan(kId);
        ASSERT_EQ(plan.refusal, 0);
        EXPECT_EQ(plan.key, 12345678u);
        EXPECT_TRUE(FrameData(plan.frame, 0xD0, m.cmd).empty());
        // "0xbc614e" has the right length of eight, so it is the x that must be refused; a reader
        // that takes a hex prefix would let it through.
        for (const char* bad : {"", "00bc614", "00bc614e0", "0xbc614e"}) {
            const auto refused = m.plan(bad);
            EXPECT_NE(refused.refusal, 0) << bad;
            EXPECT_TRUE(refused.frame.empty());
        }
    }
}

UpgradeFields Fields(int protocol, const std::string& address, const std::string& port, const std::string& version)
{
    return UpgradeFields{protocol, address, port, version};
}

TEST(ConsoleUpgradeParams, PayloadsOfTheExamples)
{
    // TCP, 192.168.1.10, port 5001, version V2.
    const auto tcp = console::PlanUpgradeParams(kId, Fields(0, "192.168.1.10", "5001", "V2"));
    ASSERT_EQ(tcp.refusal, 0);
    // The 94 bytes are 4 of header, 20 blanks, the address in 20 from offset 24, the port in 5
    // from 44, the name's length at 49, the name in 40 from 50, and 4 blanks from 90.
    Bytes expected{0x00, 0x00, 0x01, 0x10};
    const auto add = [&](const Bytes& b) { expected.insert(expected.end(), b.begin(), b.end()); };
    add(Filled(20, ' '));
    add(Text("192.168.1.10"));
    add(Filled(8, ' '));
    add(Text("5001"));
    // Two fields meet here: 00 fills the fifth byte of the port "5001", and 02 is the length of
    // "V2".
    add({0x00, 0x02});
    add(Text("V2"));
    add(Filled(38, ' '));
    add(Filled(4, ' '));
    // Checks the expectation itself, so a miscounted filler above is not blamed on the payload.
    ASSERT_EQ(expected.size(), 94u);
    EXPECT_EQ(tcp.data, expected);
    EXPECT_EQ(FrameData(tcp.frame, 0xD0, 0x30), expected);

    struct Case {
        UpgradeFields fields;
        // Compares the named offsets alone; the payload as a whole is covered by the first
        // example.
        std::vector<std::pair<size_t, Bytes>> at;   // offset, bytes there
    } cases[] = {
        {Fields(1, "10.0.0.1", "5001", "V2"), {{0, {0x00, 0x01, 0x01, 0x04}}}},
        // The port: its first five characters; shorter ones padded with zero bytes.
        {Fields(0, "10.0.0.1", "123456", "V2"), {{44, Text("12345")}, {49, {0x02}}}},
        {Fields(0, "10.0.0.1", "80", "V2"), {{44, {'8', '0', 0, 0, 0}}}},
        {Fields(0, "255.255.255.255", "5001", std::string(40, 'x')),
         {{24, Text("255.255.255.255     ")}, {49, {40}}, {50, Filled(40, 'x')}, {90, Filled(4, ' ')}}},
    };
    for (const auto& c : cases) {
        const auto plan = console::PlanUpgradeParams(kId, c.fields);
        // ASSERT, because the ranges cut out below would run past the end of a shorter payload.
        ASSERT_EQ(plan.data.size(), 94u);
        for (const auto& [offset, bytes] : c.at)
            EXPECT_EQ(Bytes(plan.data.begin() + long(offset), plan.data.begin() + long(offset + bytes.size())), bytes)
                << c.fields.versionName << " at " << offset;
    }
    EXPECT_EQ(console::PlanUpgradeParams("1234567", Fields(0, "10.0.0.1", "5001", "V2")).refusal,
              static_cast<int>(UpgradeRefusal::BadDeviceId));
}

TEST(ConsoleUpgradeParams, ChecksInTheirOrderCountingBytes)
{
    // 20 GBK characters of two bytes each fill the 40 bytes; one more is too long.
    const std::string twenty = platform::Utf8ToGbk("升级版本名称升级版本名称升级版本名称升级");
    // The same 20 characters are 60 bytes in UTF-8, so this makes sure the text really is GBK
    // before the limit is tried with it.
    ASSERT_EQ(twenty.size(), 40u);
    const std::string twentyOne = twenty + platform::Utf8ToGbk("级");
    // Cases with several faults show the order: protocol, address, port, version. An address needs
    // exactly four numbers up to 255, of three digits at most, with nothing after the last, so
    // "0001" and a closing dot are refused.
    struct Case {
        UpgradeFields fields;
        UpgradeRefusal refusal;
    } cases[] = {
        {Fields(-1, "", "", ""), UpgradeRefusal::NoProtocol},
        {Fields(2, "10.0.0.1", "5001", "V2"), UpgradeRefusal::NoProtocol},
        {Fields(0, "", "", ""), UpgradeRefusal::NoAddress},
        {Fields(0, "10.0.0", "5001", "V2"), UpgradeRefusal::NoAddress},
        {Fields(0, "10.0.0.256", "5001", "V2"), UpgradeRefusal::NoAddress},
        {Fields(0, "010.000.000.0001", "5001", "V2"), UpgradeRefusal::NoAddress},
        {Fields(0, "10.0.0.1.", "5001", "V2"), UpgradeRefusal::NoAddress},
        {Fields(0, "10.0.0.1", "", ""), UpgradeRefusal::NoPort},
        {Fields(0, "10.0.0.1", "5001", ""), UpgradeRefusal::NoVersion},
        {Fields(0, "10.0.0.1", "5001", std::string(40, 'v')), UpgradeRefusal::None},
        {Fields(0, "10.0.0.1", "5001", std::string(41, 'v')), UpgradeRefusal::VersionTooLong},
        {Fields(0, "10.0.0.1", "5001", twenty), UpgradeRefusal::None},
        {Fields(0, "10.0.0.1", "5001", twentyOne), UpgradeRefusal::VersionTooLong},
    };
    for (const auto& c : cases)
        EXPECT_EQ(console::CheckUpgradeFields(c.fields), c.refusal)
            << c.fields.protocolEntry << " " << c.fields.addressText << " " << c.fields.versionName.size();

    // The length byte counts the name's bytes, and the frame stays 94 bytes.
    const auto plan = console::PlanUpgradeParams(kId, Fields(0, "10.0.0.1", "5001", twenty));
    ASSERT_EQ(plan.data.size(), 94u);
    EXPECT_EQ(plan.data[49], 40);
    EXPECT_EQ(std::string(plan.data.begin() + 50, plan.data.begin() + 90), twenty);
    // The first byte behind the full name is still a blank, so the name did not run over its
    // field.
    EXPECT_EQ(plan.data[90], ' ');
    // Built without the checks, an overlong name is still cut to its field.
    EXPECT_EQ(console::UpgradeParamsPayload(Fields(0, "10.0.0.1", "5001", twentyOne))[49], 40);
}

} // namespace

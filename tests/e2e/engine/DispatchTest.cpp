// Every message of the dispatch table over real TCP through Quaylink: the answer bytes on
// the device's side, the display calls and the reply text.
#include <optional>
#include <string>
#include <vector>

#include "protocol/Frame.h"
#include "protocol/ReplyBuffer.h"
#include "tests/e2e/engine/EngineFixture.h"
#include "tests/sim/FirmwareClient.h"

using namespace engine_test;

namespace {

// The data holds the bytes before escaping. The test compares it with the parsed answer and also
// builds the whole frame from it for a comparison on the wire.
struct ExpectedAnswer {
    uint8_t cls;
    uint8_t cmd;
    sim::Bytes data;
};

// Rows are filled by position and may stop after replyText; the remaining fields then mean closed
// dialogs, no echo and English. A row ending in false, 0, 0, 0, 1 therefore changes only the
// language.
struct DispatchCase {
    const char* name;
    uint8_t cls;
    uint8_t cmd;
    sim::Bytes data;
    std::optional<ExpectedAnswer> answer;  // what the centre sends back, if anything
    // Compared as a whole, so an empty list demands that nothing at all is displayed.
    std::vector<std::string> lines;        // the display calls, in order
    bool replyText;                        // the data joins the device's reply text
    uint8_t queryOpen = 0;
    uint8_t upgradeOpen = 0;
    uint8_t echo = 0;
    int language = 0;
};

// A bar goes before each column, so empty columns stay countable: a, an empty text and b give
// |a||b.
std::string Join(std::vector<std::string> cols)
{
    std::string out;
    for (auto& c : cols)
        out += "|" + c;
    return out;
}

// The row of BuildSimpleIoState(no, 42, 10): digital 1 high and analog 1 = 42, at 10 s.
std::string SimpleIoRow()
{
    // Column 0 is the ID, and pairs of value and time follow. Digital 1 takes columns 1 and 2;
    // columns 1 to 16 lie before analog 1, which takes 17 and 18. Columns without a sample stay
    // empty but still count towards the 33.
    std::vector<std::string> row(33);
    row[0] = kId;
    row[1] = "High level";
    row[2] = "2000-01-01 00:00:10";
    row[17] = "42";
    row[18] = "2000-01-01 00:00:10";
    return Join(row);
}

sim::Bytes Text(const std::string& s) { return sim::Bytes(s.begin(), s.end()); }

std::vector<DispatchCase> Cases()
{
    const std::string version60 = "V2.15-build-0123456789-abcdefghijklmnopqrstuvwxyz-ABCDEFGHIJ";
    // The display is expected to keep 40 of the 60 bytes, so the shown version ends with the q of
    // the alphabet.
    const std::string version40 = version60.substr(0, 40);
    // The expected texts follow from the bytes. Counters are big-endian and unsigned: 12 34 56 78
    // is 305419896 and FF FF FF FE is 4294967294. Times count seconds from 2000-01-01, so 60
    // becomes 00:01:00. Reports and alarms are answered with 01 and the number they carried, even
    // an alarm too short to be displayed: 07 01 gives 01 07.
    return {
        {"data report numbered 7E", 0x50, 0x10, sim::BuildSimpleIoState(0x7E, 42, 10),
         ExpectedAnswer{0xD0, 0x10, {0x01, 0x7E}}, {"AppendListRow|ReturnData|1000" + SimpleIoRow()}, false},
        {"channel query, dialog closed", 0x50, 0x12, sim::BuildSimpleIoState(3, 42, 10), std::nullopt,
         {"AppendListRow|ReturnData|2000" + SimpleIoRow()}, false},
        {"channel query, dialog open", 0x50, 0x12, sim::BuildSimpleIoState(3, 42, 10), std::nullopt,
         {"AppendListRow|Query|2000" + SimpleIoRow(), "AppendListRow|ReturnData|2000" + SimpleIoRow(),
          "AddQueryLog|Query acquisition information return successful !! \\r\\n"},
         false, 1},
        {"channel query without samples, dialog open", 0x50, 0x12, {3, 0, 0}, std::nullopt,
         {"AddQueryLog|Query acquisition information return successful !\\r\\n No valid data.....\\r\\n\\r\\n"}, false, 1},
        {"counter, dialog open", 0x50, 0x13, {0x12, 0x34, 0x56, 0x78}, std::nullopt,
         {"AddQueryLog|Query Counter Return Success!\\r\\n", "SetQueryCounterText|305419896"}, false, 1},
        {"counter above 2^31 shown unsigned", 0x50, 0x13, {0xFF, 0xFF, 0xFF, 0xFE}, std::nullopt,
         {"AddQueryLog|Query Counter Return Success!\\r\\n", "SetQueryCounterText|4294967294"}, false, 1},
        {"counter, dialog closed", 0x50, 0x13, {0, 0, 0, 9}, std::nullopt, {}, false},
        {"transparent data cut at its zero byte", 0x50, 0xFF, {'A', 'B', 'C', 0, 'D'}, std::nullopt,
         {"AddLog|-->Receive Transparent transmission Data From ID：12345678 ,Length:5，Data：\\nABC"}, false},
        {"transparent data, Chinese", 0x50, 0xFF, Text("xy"), std::nullopt,
         {"AddLog|-->收到ID：12345678发来的透传数据，长度为:2，数据为：\\nxy"}, false, 0, 0, 0, 1},
        {"version of 60 bytes, dialog closed", 0x50, 0x35, Text(version60), std::nullopt,
         {"AddLog|Query Program Version Return Success,APP Version is：" + version40}, false},
        {"version, upgrade dialog open", 0x50, 0x35, Text(version60), std::nullopt,
         {"SetUpgradeVersionText|" + version40, "AppendUpgradeLog|Query Program Version Return Success\\r\\n"}, false,
         0, 1},
        {"AT answer echoed with zero bytes as blanks", 0x50, 0x20, {'O', 'K', 0, '\r', '\n'}, std::nullopt,
         {"AppendConfigLog|OK \\r\\n"}, true, 0, 0, 1},
        {"AT answer without echo", 0x50, 0x20, Text("ERROR\r\n"), std::nullopt, {}, true},
        {"upgrade parameters failed", 0x50, 0x30, {0}, std::nullopt,
         {"AddLog|Device 12345678 Setup Upgrade Failed!\\r\\n"}, false},
        {"upgrade parameters set, dialog open", 0x50, 0x30, {1}, std::nullopt,
         {"AppendUpgradeLog|Device 12345678 Setup Upgrade Success\\r\\n",
          "AddLog|Device 12345678 Setup Upgrade Success\\r\\n"},
         false, 0, 1},
        {"upgrade version not newer", 0x50, 0x30, {2}, std::nullopt,
         {"AddLog|Device 12345678 upgrade version is not the newest\\r\\n"}, false},
        {"upgrade parameters, unknown status", 0x50, 0x30, {5}, std::nullopt, {"AddLog|"}, false},
        {"upgrade parameters set, Chinese", 0x50, 0x30, {1}, std::nullopt, {"AddLog|设备12345678设置升级参数成功\\r\\n"},
         false, 0, 0, 0, 1},
        {"relay control success", 0x50, 0x11, {1}, std::nullopt,
         {"AddLog|Send Optocoupler and Relay Control To 12345678 Return Success\\r\\n"}, true},
        {"relay control failed, Chinese", 0x50, 0x11, {0}, std::nullopt,
         {"AddLog|往设备12345678发送光耦输出与继电器控制返回失败\\r\\n"}, true, 0, 0, 0, 1},
        {"relay control, unknown status", 0x50, 0x11, {7}, std::nullopt, {"AddLog|"}, true},
        {"heartbeat with data", 0x50, 0x01, {0x05}, ExpectedAnswer{0xD0, 0x01, {0x01}}, {}, true},
        {"upgrade echo", 0x55, 0xFF, {0xAA, 0xBB}, ExpectedAnswer{0xDD, 0xFF, {}}, {}, true},
        {"alarm", 0x50, 0x14, sim::BuildAlarmData(0x33, 1, 9, 42, 60), ExpectedAnswer{0xD0, 0x14, {0x01, 0x33}},
         {"AppendListRow|Alarm|2000|12345678|Analog channel||42|2000-01-01 00:01:00"}, false},
        {"alarm of a digital channel, Chinese", 0x50, 0x14, sim::BuildAlarmData(0x7D, 0, 2, -1, 0),
         ExpectedAnswer{0xD0, 0x14, {0x01, 0x7D}},
         {"AppendListRow|Alarm|2000|12345678|数字通道|通道2|-1|2000-01-01 00:00:00"}, false, 0, 0, 0, 1},
        {"alarm shorter than 11 bytes", 0x50, 0x14, {0x07, 0x01}, ExpectedAnswer{0xD0, 0x14, {0x01, 0x07}}, {}, false},
        {"message outside the set", 0x50, 0x99, {1, 2, 3}, std::nullopt, {}, true},
        {"registration reaching the program", 0x50, 0x00, Text("13800138000"), std::nullopt, {}, true},
    };
}

// The reply text as CopyReply shows it: zero bytes read as blanks.
std::string AsReply(const sim::Bytes& b)
{
    std::string s(b.begin(), b.end());
    // Zeros are replaced one for one, so the length stays: O, K, 0, CR, LF becomes OK, a blank,
    // CR, LF.
    for (char& c : s)
        if (c == 0)
            c = ' ';
    return s;
}

} // namespace

TEST_F(EngineTest, EveryMessageIsAnsweredShownAndKeptAsTheTableSays)
{
    sim::DeviceSim& dev = Device();
    // What the connection has brought so far is taken out here, so that the first case counts only
    // its own answer.
    ASSERT_TRUE(Sync(dev, 0x01));
    dev.TakeFrames();

    // One connection serves every case, so each round first resets what the previous one may have
    // left: flags, reply text, displayed lines and received bytes. The resets precede the send
    // because the message is handled on another thread.
    for (const DispatchCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        protocol::LanguageFlag.store(c.language);
        protocol::QueryOpenFlag.store(c.queryOpen);
        protocol::UpgradeOpenFlag.store(c.upgradeOpen);
        protocol::EchoFlag.store(c.echo);
        protocol::ClearReply(kKey);
        display_.ClearLines();
        dev.TakeRaw();

        ASSERT_TRUE(dev.SendFrame(c.cls, c.cmd, c.data));
        // The checks below read at once and also demand that some things did not happen, so they
        // depend on Sync returning after this message has been dealt with.
        ASSERT_TRUE(Sync(dev));

        const std::vector<sim::Frame> answers = dev.TakeFrames();
        if (c.answer) {
            // Asserted because the next lines index the first answer; a failure here ends the
            // whole test, while a failed expectation lets the other cases run.
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers[0].cls, c.answer->cls);
            EXPECT_EQ(answers[0].cmd, c.answer->cmd);
            EXPECT_EQ(answers[0].data, c.answer->data);
            EXPECT_EQ(answers[0].version, 2);
            EXPECT_TRUE(answers[0].checksumOk);
            // On the wire exactly the escaped frame the builder makes.
            const auto wire = protocol::BuildFrame(c.answer->data.data(), static_cast<int>(c.answer->data.size()),
                                                   kId, c.answer->cls, c.answer->cmd);
            // The parsed fields alone would hide a wrong escape. For the report numbered 7E the
            // data 01 7E must travel as 01 7D 01.
            EXPECT_EQ(answers[0].raw, wire);
        } else {
            EXPECT_TRUE(answers.empty()) << "unexpected answer " << sim::ToHex(answers[0].raw);
        }

        EXPECT_EQ(display_.Lines(), c.lines);

        std::string reply;
        // A cleared reply still exists as an entry: CopyReply must succeed even for messages that
        // add no text, and only the contents tell the two kinds apart.
        const bool has = protocol::CopyReply(kKey, reply);
        EXPECT_TRUE(has);
        EXPECT_EQ(reply, c.replyText ? AsReply(c.data) : std::string());
    }
}

TEST_F(EngineTest, ReportNumbered7EIsAnsweredWithTheEscapePairOnTheWire)
{
    sim::DeviceSim& dev = Device();
    dev.TakeRaw();
    ASSERT_TRUE(dev.SendDataReport(sim::BuildSimpleIoState(0x7E, 1, 1)));
    ASSERT_TRUE(dev.WaitRawBytes(17, 5000));
    // 7E 00 02 00 0A 12 34 56 78 D0 10 00 02 01 [7E -> 7D 01] sum 7E
    const sim::Bytes raw = dev.RawReceived();
    // Thirteen bytes precede the data: the start mark, two each for version and length, four for
    // the ID, two for class and command, two for the data length. The two data bytes take three
    // places because of the escape.
    const sim::Bytes data_on_wire(raw.begin() + 13, raw.begin() + 16);
    EXPECT_EQ(data_on_wire, (sim::Bytes{0x01, 0x7D, 0x01}));
}

TEST_F(EngineTest, RestartAnswerIsLoggedAndClosesTheConnectionOverTcp)
{
    sim::DeviceSim& dev = Device();
    ASSERT_TRUE(dev.SendFrame(0x50, 0x24));
    // The device sees its connection end, so no Sync can follow; the log line is waited for
    // instead.
    EXPECT_TRUE(dev.WaitPeerClosed(5000));
    ASSERT_TRUE(WaitLines("AddLog|", 1));
    EXPECT_EQ(display_.LinesStartingWith("AddLog|"), std::vector<std::string>{"AddLog|Device 12345678 Reset Success"});
    EXPECT_TRUE(dev.TakeFrames().empty());
}

TEST_F(EngineTest, MalformedSpanKeepsTheWholeRecordAsReplyText)
{
    sim::DeviceSim& dev = Device();
    ASSERT_TRUE(Sync(dev));
    protocol::ClearReply(kKey);
    // A span that is no frame (byte 2 is 3), then in the same record nothing else.
    const sim::Bytes record = {0x7E, 0x00, 0x03, 0x00, 0x08, 0x12, 0x34, 0x56, 0x78, 0x50, 0x20, 0x00, 0x00, 0x00, 0x7E};
    ASSERT_TRUE(dev.SendRaw(record));
    // Waiting for the full 15 bytes shows that the record is kept with its frame marks and header,
    // not just a data part.
    ASSERT_TRUE(WaitUntil([&] { return protocol::ReplyLength(kKey) == static_cast<int>(record.size()); }));
    // Another exchange gives a late display line or further reply text the chance to appear before
    // the checks.
    ASSERT_TRUE(Sync(dev));
    std::string reply;
    ASSERT_TRUE(protocol::CopyReply(kKey, reply));
    EXPECT_EQ(reply, AsReply(record));
    EXPECT_TRUE(display_.Lines().empty());
}

namespace {

// One message that a dialog takes: what the display gets when the dialogs are open for the
// sender, and when they are open for another device (or for none), which is what it gets
// with them closed. "{id}" stands for the sender's ID text.
struct RoutedCase {
    const char* name;
    uint8_t cls;
    uint8_t cmd;
    // Left empty for the upgrade request, whose frame the test builds for each sender.
    sim::Bytes data;
    std::vector<std::string> toItsDialog;
    std::vector<std::string> toOthersDialog;
};

std::vector<std::string> WithId(std::vector<std::string> lines, const std::string& id)
{
    // The search starts again after each replacement and ends because an ID text holds no
    // placeholder itself.
    for (std::string& line : lines)
        for (size_t at = line.find("{id}"); at != std::string::npos; at = line.find("{id}"))
            line.replace(at, 4, id);
    return lines;
}

std::vector<RoutedCase> RoutedCases()
{
    // The same 33 columns as in SimpleIoRow, with the ID left open: fourteen bars make the empty
    // columns 3 to 16, the value 42 is column 17, its time column 18, and fourteen more bars fill
    // 19 to 32.
    const std::string row = "|{id}|High level|2000-01-01 00:00:10" + std::string(14, '|') + "|42|2000-01-01 00:00:10" +
                            std::string(14, '|');
    return {
        {"channel query", 0x50, 0x12, sim::BuildSimpleIoState(3, 42, 10),
         {"AppendListRow|Query|2000" + row, "AppendListRow|ReturnData|2000" + row,
          "AddQueryLog|Query acquisition information return successful !! \\r\\n"},
         {"AppendListRow|ReturnData|2000" + row}},
        {"channel query without samples", 0x50, 0x12, {3, 0, 0},
         {"AddQueryLog|Query acquisition information return successful !\\r\\n No valid data.....\\r\\n\\r\\n"}, {}},
        {"counter", 0x50, 0x13, {0, 0, 0, 7},
         {"AddQueryLog|Query Counter Return Success!\\r\\n", "SetQueryCounterText|7"}, {}},
        {"version", 0x50, 0x35, Text("V7"),
         {"SetUpgradeVersionText|V7", "AppendUpgradeLog|Query Program Version Return Success\\r\\n"},
         {"AddLog|Query Program Version Return Success,APP Version is：V7"}},
        {"upgrade parameters set", 0x50, 0x30, {1},
         {"AppendUpgradeLog|Device {id} Setup Upgrade Success\\r\\n", "AddLog|Device {id} Setup Upgrade Success\\r\\n"},
         {"AddLog|Device {id} Setup Upgrade Success\\r\\n"}},
        // The firmware server's frame is built for the sender (BuildUpgradeRequest).
        {"upgrade request of window 0", 0x55, 0x01, {},
         {"AddLog|Send StopUpdate to Device ID:{id} ", "AppendUpgradeLog|Send StopUpdate to Device ID:{id} "},
         {"AddLog|Send StopUpdate to Device ID:{id} "}},
        {"AT answer", 0x50, 0x20, Text("OK\r\n"), {"AppendConfigLog|OK\\r\\n"}, {}},
    };
}

} // namespace

TEST_F(EngineTest, DialogsTakeOnlyTheAnswersOfTheDeviceTheyWereOpenedFor)
{
    // The key's hexadecimal digits read as the ID text, so the two constants must change together.
    constexpr uint32_t kOtherKey = 0x23456789;   // device number 23456789
    const std::string otherId = "23456789";
    sim::DeviceSim& own = Device();
    sim::DeviceSim& other = Device(kOtherKey, "13900139000");
    ASSERT_TRUE(Sync(own) && Sync(other));
    // The dialogs stay open in every pass, so a difference in what a sender's message displays
    // comes from the device they name.
    protocol::QueryOpenFlag.store(1);
    protocol::UpgradeOpenFlag.store(1);
    protocol::EchoFlag.store(1);

    const struct {
        const char* what;
        // Seven digits are one short of an ID, which makes 1234567 name no device.
        const char* dialogsFor;   // the ID text the three dialogs were opened for
        bool fromOwn;             // the sender is the fixture's device (else the other one)
        bool taken;
    } passes[] = {
        {"the dialogs' own device", kId, true, true},
        {"another device", kId, false, false},
        {"a device while the dialogs name none", "1234567", true, false},
        {"the other device once the dialogs are opened for it", "23456789", false, true},
    };
    for (const auto& pass : passes) {
        SCOPED_TRACE(pass.what);
        for (protocol::DialogDevice* d : {&protocol::QueryDevice, &protocol::UpgradeDevice, &protocol::ConfigDevice})
            d->Name(pass.dialogsFor);
        sim::DeviceSim& sender = pass.fromOwn ? own : other;
        const std::string id = pass.fromOwn ? kId : otherId;
        for (const RoutedCase& c : RoutedCases()) {
            SCOPED_TRACE(c.name);
            display_.ClearLines();
            if (c.cls == 0x55) {
                // The request carries a key of its own, so it has to be built for whichever device
                // sends in this pass.
                const sim::Bytes frame = sim::BuildUpgradeRequest(pass.fromOwn ? kKey : kOtherKey, 0, 0, "fw");
                ASSERT_TRUE(sender.SendRaw(frame));
            } else {
                ASSERT_TRUE(sender.SendFrame(c.cls, c.cmd, c.data));
            }
            ASSERT_TRUE(Sync(sender));
            // An answer that a dialog does not take is not always dropped: the version then goes
            // to the general log, while the counter shows nothing.
            EXPECT_EQ(display_.Lines(), WithId(pass.taken ? c.toItsDialog : c.toOthersDialog, id));
        }
    }
}

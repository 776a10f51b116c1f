// The AT command set: every setter's exact text and line end, the AtCommand frame
// around it, and the refusals (no key, unsafe values, texts too long for their buffer).
#include "configcmd/DTU.h"
#include "tests/sim/DeviceFrames.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

using tessaly::sim::Bytes;

namespace {

// Drives a CDTU against a recording send function, so the tests judge the bytes meant for the
// device. A call on dtu turns a command text into a frame; CaptureSend stores that frame with its
// key in g_sent and answers g_sendResult. OnlyText then decodes the stored frame, checks its
// envelope and returns the text for comparison. Record and answer are globals, so SetUp resets
// both, and a test that calls OnlyText in several rounds has to clear g_sent between them.
struct SentFrame {
    // The key handed to the send function, which can differ from the one written inside the frame.
    uint32_t key;
    Bytes bytes;
};

std::vector<SentFrame> g_sent;
// What CaptureSend answers: 0 makes the setters return false, while SendAtCommand passes on the
// number itself, 7 included.
int g_sendResult = 1;

// Has no context argument, so its record lives in globals. It stores a copy of the frame before it
// answers, so a send that reports failure is recorded too.
int CaptureSend(uint32_t key, uint16_t length, const uint8_t* bytes)
{
    g_sent.push_back({key, Bytes(bytes, bytes + length)});
    return g_sendResult;
}

const std::string kId = "12345678";
// In hexadecimal its digits match the id text: a frame for kId carries 12 34 56 78 and the send
// function gets 0x12345678.
constexpr uint32_t kKey = 0x12345678;

// Gives a test a CDTU that already has its key, without which sending is refused. A test of the
// state before that builds its own object, as NoKeyNoSend does.
class ConfigAtCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_sent.clear();
        g_sendResult = 1;
        dtu.SetDeviceKey(kKey);
    }

    // The AT text of the only frame sent, after checking the envelope around it.
    std::string OnlyText()
    {
        // These checks are the non-fatal kind because the ASSERT forms need a function returning
        // void. The early returns keep the code from indexing an empty record or reading an absent
        // frame, and their bracketed texts match no command, so the caller's comparison fails too.
        EXPECT_EQ(g_sent.size(), 1u);
        if (g_sent.size() != 1)
            return "<" + std::to_string(g_sent.size()) + " frames>";
        const auto frame = tessaly::sim::DecodeFrame(g_sent[0].bytes);
        EXPECT_TRUE(frame.has_value());
        if (!frame)
            return "<undecodable>";
        // Ties this helper to the fixture's key; tests that set another key read g_sent directly.
        EXPECT_EQ(g_sent[0].key, kKey);
        EXPECT_EQ(frame->version, 2);
        EXPECT_EQ(frame->cls, 0xD0);
        EXPECT_EQ(frame->cmd, 0x20);
        EXPECT_EQ(frame->dataLengthField, frame->data.size());
        // The outer length counts the data plus 8 bytes: four of key, one each of cls and cmd, two
        // of data length. For at+show with CR LF that is 9 + 8 = 17, the 00 11 in its frame.
        EXPECT_EQ(frame->lengthField, frame->data.size() + 8);
        EXPECT_TRUE(frame->checksumOk);
        return frame->DataText();
    }

    CDTU dtu{CaptureSend};
};

using Call = std::function<bool(CDTU&, const std::string&)>;
// The expression has to pass the lambda's own parameter id. Commas inside the call's parentheses
// do not split the macro argument.
#define CALL(expr) [](CDTU& d, const std::string& id) { return d.expr; }

struct TextCase {
    const char* what;
    Call call;
    // Includes the line end, which is CR LF for some commands and CR alone for others. Two rows
    // use 4294967295 to show unsigned printing, and SetSecondaryServerPort uses -1 to show signed
    // printing.
    std::string text;
};

// Every command of the class with the text it must send, byte for byte.
const TextCase kEveryCommand[] = {
    {"show", CALL(SendShow(id)), "at+show\r\n"},
    {"reset", CALL(SendReset(id, 0, 0)), "AT+RESET\r\n"},
    {"reset ignores its integers", CALL(SendReset(id, -7, 99)), "AT+RESET\r\n"},
    {"version", CALL(SendVersionQuery(id)), "at+ver\r\n"},
    {"factory", CALL(SendFactoryReset(id)), "at+factory\r\n"},
    // one value
    {"SetServerCount", CALL(SetServerCount(id, "2")), "at+svrcnt=2\r\n"},
    {"SetServerIp", CALL(SetServerIp(id, "10.0.0.1")), "at+ipad=10.0.0.1\r\n"},
    {"SetServerIp empty", CALL(SetServerIp(id, "")), "at+ipad=\r\n"},
    {"SetServerPort", CALL(SetServerPort(id, 5001)), "at+port=5001\r\n"},
    {"SetSecondaryServerIp", CALL(SetSecondaryServerIp(id, "10.0.0.2")), "at+ipsec=10.0.0.2\r\n"},
    {"SetSecondaryServerPort", CALL(SetSecondaryServerPort(id, -1)), "at+ptsec=-1\r\n"},
    {"SetModbusMode", CALL(SetModbusMode(id, 1)), "AT+MBMODE=1\r\n"},
    {"SetModbusAddress", CALL(SetModbusAddress(id, "17")), "at+mbaddress=17\r\n"},
    {"SetSmsHex", CALL(SetSmsHex(id, 1)), "at+hexsms=1\r"},
    {"SetSmsBackup", CALL(SetSmsBackup(id, 0)), "AT+OPENSMSBCKP=0\r"},
    {"SetRtuWorkMode", CALL(SetRtuWorkMode(id, 2)), "AT+RTUWRKMDE=2\r\n"},
    {"SetAdminNumbers", CALL(SetAdminNumbers(id, "13800000000,13900000000")),
     "AT+RTUSETADMINNO=13800000000,13900000000\r\n"},
    {"SetCounterEnable", CALL(SetCounterEnable(id, 1)), "AT+RTUCOUNTEREN=1\r\n"},
    {"SetCounterAlarmEnable", CALL(SetCounterAlarmEnable(id, 0)), "AT+RTUCOUNTERLRMREN=0\r\n"},
    {"SetCounterAlarmText", CALL(SetCounterAlarmText(id, "over")), "AT+RTUCOUNTERLRMTXT=over\r\n"},
    {"SetCounterAlarmNumbers", CALL(SetCounterAlarmNumbers(id, "139")), "AT+RTUCOUNTERSETLRMNO=139\r\n"},
    {"SetCounterUpperValue", CALL(SetCounterUpperValue(id, "9999")), "AT+RTUCOUNTERUPVAL=9999\r\n"},
    {"SetReportEnable", CALL(SetReportEnable(id, 1)), "AT+RTUREPORTEN=1\r\n"},
    {"SetReportTime", CALL(SetReportTime(id, 300)), "AT+RTUREPORTTIME=300\r\n"},
    {"SetSaveEnable", CALL(SetSaveEnable(id, 1)), "AT+RTUSAVEEN=1\r\n"},
    {"SetSaveTime", CALL(SetSaveTime(id, 60)), "AT+RTUSAVETIME=60\r\n"},
    {"SetCounterValue", CALL(SetCounterValue(id, "12")), "AT+RTUCOUNTERVAL=12\r\n"},
    {"SetCounterWay", CALL(SetCounterWay(id, 1)), "AT+RTUCOUNTERWAY=1\r"},
    {"SetAlarmUploadType", CALL(SetAlarmUploadType(id, 2)), "AT+RTULRMUPLOADE=2\r"},
    {"SetAlarmContinueTime", CALL(SetAlarmContinueTime(id, 4294967295u)), "AT+RTULRMTIME=4294967295\r"},
    {"SetAlarmUploadNumber", CALL(SetAlarmUploadNumber(id, 3)), "AT+RTULRMNUM=3\r"},
    {"SetRtcTime", CALL(SetRtcTime(id, "\"2024/05/06,07:08:09\",1")), "AT+EXCCLK=\"2024/05/06,07:08:09\",1\r"},
    // indexed: the index is printed first
    {"SetServerIpN", CALL(SetServerIpN(id, "10.0.0.3", 3)), "at+ipad3=10.0.0.3\r\n"},
    {"SetServerPortN", CALL(SetServerPortN(id, 5001, 2)), "at+port2=5001\r\n"},
    {"SetSmsPhone", CALL(SetSmsPhone(id, "13800000000", 4)), "at+phone4=13800000000\r"},
    // per channel
    {"SetInputEnable", CALL(SetInputEnable(id, 3, 1)), "AT+RTUINIOEN3=1\r\n"},
    {"SetInputModbusCorrespond", CALL(SetInputModbusCorrespond(id, 2, 40)), "AT+RTUINIOMB2=40\r\n"},
    {"SetInputZeroOp", CALL(SetInputZeroOp(id, 4, 5)), "AT+RTUINIOZERO4=5\r\n"},
    {"SetInputAlarmEnable", CALL(SetInputAlarmEnable(id, 5, 1)), "AT+RTUINIOLRMEN5=1\r\n"},
    {"SetInputAlarmOp", CALL(SetInputAlarmOp(id, 6, 2)), "AT+RTUINIOLRMOP6=2\r\n"},
    {"SetInputAlarmText", CALL(SetInputAlarmText(id, 7, "door")), "AT+RTUINIOLRMTXT7=door\r\n"},
    {"SetInputAlarmNumbers", CALL(SetInputAlarmNumbers(id, 8, "138")), "AT+RTUINIOSETLRMNO8=138\r\n"},
    {"SetOutputEnable", CALL(SetOutputEnable(id, 1, 0)), "AT+RTUOUTIOEN1=0\r\n"},
    {"SetOutputOneOp", CALL(SetOutputOneOp(id, 2, 3)), "AT+RTUOUTIOONE2=3\r\n"},
    {"SetOutputZeroOp", CALL(SetOutputZeroOp(id, 3, 4)), "AT+RTUOUTIOZERO3=4\r\n"},
    {"SetOutputOneFreq", CALL(SetOutputOneFreq(id, 4, 50)), "AT+RTUOUTIOONEFREQ4=50\r\n"},
    {"SetOutputZeroFreq", CALL(SetOutputZeroFreq(id, 5, 60)), "AT+RTUOUTIOZEROFREQ5=60\r\n"},
    {"SetOutputDefaultValue", CALL(SetOutputDefaultValue(id, 6, 1)), "AT+RTUOUTIODEFVAL6=1\r\n"},
    {"SetAdcEnable", CALL(SetAdcEnable(id, 7, 1)), "AT+RTUADCEN7=1\r\n"},
    {"SetAdcDecimal", CALL(SetAdcDecimal(id, 8, 2)), "AT+RTUADCDECIMAL8=2\r\n"},
    {"SetAdcFullValue", CALL(SetAdcFullValue(id, 1, "100.5")), "AT+RTUADCFULLVAL1=100.5\r\n"},
    {"SetAdcZeroValue", CALL(SetAdcZeroValue(id, 2, "0.5")), "AT+RTUADCZEROVAL2=0.5\r\n"},
    {"SetAdcInputType", CALL(SetAdcInputType(id, 3, 1)), "AT+RTUADCINTYPE3=1\r\n"},
    {"SetAdcFullVoltage", CALL(SetAdcFullVoltage(id, 4, 4294967295u)), "AT+RTUADCFULLVORA4=4294967295\r\n"},
    {"SetAdcZeroVoltage", CALL(SetAdcZeroVoltage(id, 5, 400u)), "AT+RTUADCZEROVORA5=400\r\n"},
    {"SetAdcAlarmEnable", CALL(SetAdcAlarmEnable(id, 6, 1)), "AT+RTUADCLRMEN6=1\r\n"},
    {"SetAdcGetTime", CALL(SetAdcGetTime(id, 7, 30)), "AT+RTUADCTIME7=30\r\n"},
    {"SetAdcLowerValue", CALL(SetAdcLowerValue(id, 8, "-1.5")), "AT+RTUADCLOWERVAL8=-1.5\r\n"},
    {"SetAdcUpperValue", CALL(SetAdcUpperValue(id, 1, "99")), "AT+RTUADCUPPERVAL1=99\r\n"},
    {"SetAdcAlarmOp", CALL(SetAdcAlarmOp(id, 2, 3)), "AT+RTUADCLRMOP2=3\r\n"},
    {"SetAdcAlarmText", CALL(SetAdcAlarmText(id, 3, "hot")), "AT+RTUADCLRMTXT3=hot\r\n"},
    {"SetAdcAlarmNumbers", CALL(SetAdcAlarmNumbers(id, 4, "137")), "AT+RTUADCSETLRMNO4=137\r\n"},
    {"SetSocketFunction", CALL(SetSocketFunction(id, 5, 2)), "AT+SOCKETFUN5=2\r\n"},
    {"SetInputModbusEnable", CALL(SetInputModbusEnable(id, 1, 1)), "AT+RTUINIOMBEN1=1\r\n"},
    {"SetInputCollectFunction", CALL(SetInputCollectFunction(id, 2, 3)), "AT+RTUINIOFUN2=3\r\n"},
    {"SetInputGetTime", CALL(SetInputGetTime(id, 3, 10)), "AT+RTUINIOTIME3=10\r\n"},
    {"SetInputReportEnable", CALL(SetInputReportEnable(id, 4, 1)), "AT+RTUINIOREPORTEN4=1\r\n"},
    {"SetInputSaveEnable", CALL(SetInputSaveEnable(id, 5, 0)), "AT+RTUINIOSAVEEN5=0\r\n"},
    {"SetAdcModbusEnable", CALL(SetAdcModbusEnable(id, 6, 1)), "AT+RTUADCMBEN6=1\r\n"},
    {"SetAdcCollectFunction", CALL(SetAdcCollectFunction(id, 7, 2)), "AT+RTUADCFUN7=2\r\n"},
    {"SetAdcReportEnable", CALL(SetAdcReportEnable(id, 8, 1)), "AT+RTUADCREPORTEN8=1\r\n"},
    {"SetAdcSaveEnable", CALL(SetAdcSaveEnable(id, 1, 0)), "AT+RTUADCSAVEEN1=0\r\n"},
    {"SetInputSaveAddress", CALL(SetInputSaveAddress(id, 2, 1024)), "AT+RTUINIOSAVEADDR2=1024\r\n"},
    {"SetAdcSaveAddress", CALL(SetAdcSaveAddress(id, 3, 2048)), "AT+RTUADCSAVEADDR3=2048\r\n"},
    // without a configuration item
    {"AddAdminNumber", CALL(AddAdminNumber(id, "136")), "AT+RTUADDADMINNO=136\r\n"},
    {"DeleteAdminNumber", CALL(DeleteAdminNumber(id, "135")), "AT+RTUDELADMINNO=135\r\n"},
    {"ClearSaveAddress", CALL(ClearSaveAddress(id, 7)), "AT+RTUCLRSAVEADDR=7\r\n"},
    {"SetWorkMode", CALL(SetWorkMode(id, "PROT")), "at+mode=PROT\r\n"},
    {"SetModemId", CALL(SetModemId(id, "12345678")), "at+idnt=12345678\r\n"},
    {"SetModemPhone", CALL(SetModemPhone(id, "13700000000")), "at+phon=13700000000\r\n"},
    {"SetControlPhone", CALL(SetControlPhone(id, "13600000000")), "at+ctrlno=13600000000\r\n"},
    {"SetNoReceiveMinutes", CALL(SetNoReceiveMinutes(id, 15)), "AT+DTUNORECMINU=15\r\n"},
    {"SetDisconnectTriggerMode", CALL(SetDisconnectTriggerMode(id, 1)), "AT+ISTRIGMODE=1\r\n"},
    {"SetDnsServer -1", CALL(SetDnsServer(id, "8.8.8.8", -1)), "at+dnssv2=8.8.8.8\r\n"},
    {"SetDnsServer 0", CALL(SetDnsServer(id, "8.8.4.4", 0)), "at+dnssvr=8.8.4.4\r\n"},
    {"SetDnsServer 1", CALL(SetDnsServer(id, "1.1.1.1", 1)), "at+dnssvr1=1.1.1.1\r\n"},
    {"SetDnsServer 4", CALL(SetDnsServer(id, "1.0.0.1", 4)), "at+dnssvr4=1.0.0.1\r\n"},
    {"SetDnsServer 5", CALL(SetDnsServer(id, "9.9.9.9", 5)), "at+dnssvr=9.9.9.9\r\n"},
};

Bytes Hex(const char* text) { return *tessaly::sim::ParseHex(text); }

} // namespace

TEST_F(ConfigAtCommand, EverySetterSendsItsExactText)
{
    std::set<std::string> distinct;
    for (const auto& c : kEveryCommand) {
        SCOPED_TRACE(c.what);
        // OnlyText insists on exactly one frame, so the record is emptied for each row.
        g_sent.clear();
        EXPECT_TRUE(c.call(dtu, kId));
        EXPECT_EQ(OnlyText(), c.text);
        distinct.insert(c.text.substr(0, c.text.find_first_of("=\r")));
    }
    // 78 setters and four constant commands, each with a command of its own (the
    // numbered forms of the DNS and indexed setters count once per number used).
    EXPECT_EQ(distinct.size(), 85u);
}

TEST_F(ConfigAtCommand, ShowFrameBytes)
{
    ASSERT_TRUE(dtu.SendShow(kId));
    ASSERT_EQ(g_sent.size(), 1u);
    // Pins the envelope without relying on the decoder. Between the 7E markers stand 00 02, the
    // length 00 11, the key, D0 20, the data length 00 09 and nine bytes of text; F8 is the low
    // byte of their sum, 0x4F8.
    EXPECT_EQ(g_sent[0].bytes, Hex("7E 00 02 00 11 12 34 56 78 D0 20 00 09 61 74 2B 73 68 6F 77 0D 0A F8 7E"));
}

// Covers the two bytes a frame has to replace: 7E, which marks its ends, becomes 7D 01, and 7D,
// which starts a replacement, becomes 7D 02. An unreplaced tilde in a value would look like the
// end of the frame.
TEST_F(ConfigAtCommand, TildeAndBraceAreEscapedAndCountedOnce)
{
    ASSERT_TRUE(dtu.SetServerIp(kId, "a~b}"));
    ASSERT_EQ(g_sent.size(), 1u);
    // "at+ipad=a~b}\r\n": 14 bytes; the length fields count each byte once.
    const Bytes head = Hex("7E 00 02 00 16 12 34 56 78 D0 20 00 0E 61 74 2B 69 70 61 64 3D 61 7D 01 62 7D 02 0D 0A");
    // The two extra bytes are the checksum and the closing marker. The check is fatal because the
    // iterator range below must stay inside the vector.
    ASSERT_GE(g_sent[0].bytes.size(), head.size() + 2);
    EXPECT_EQ(Bytes(g_sent[0].bytes.begin(), g_sent[0].bytes.begin() + Bytes::difference_type(head.size())), head);
    EXPECT_EQ(OnlyText(), "at+ipad=a~b}\r\n");
}

TEST_F(ConfigAtCommand, EmptyTextGivesAFrameWithoutData)
{
    EXPECT_EQ(dtu.SendAtCommand(kId, ""), 1);
    ASSERT_EQ(g_sent.size(), 1u);
    // What remains is pure envelope: two markers, 00 02, two bytes of length, four of key, cls,
    // cmd, two of data length and the checksum, 15 in total.
    EXPECT_EQ(g_sent[0].bytes.size(), 15u);
    EXPECT_EQ(OnlyText(), "");
}

TEST_F(ConfigAtCommand, SendResultIsPassedOn)
{
    g_sendResult = 0;
    EXPECT_EQ(dtu.SendAtCommand(kId, "at+ver\r\n"), 0);
    EXPECT_FALSE(dtu.SendShow(kId));
    EXPECT_FALSE(dtu.SetInputEnable(kId, 1, 1));
    // Three calls, three frames: a failed send is not tried again.
    EXPECT_EQ(g_sent.size(), 3u);
    g_sendResult = 7;
    EXPECT_EQ(dtu.SendAtCommand(kId, "at+ver\r\n"), 7);
}

TEST_F(ConfigAtCommand, NoKeyNoSend)
{
    CDTU fresh{CaptureSend};
    EXPECT_FALSE(fresh.HasDeviceKey());
    EXPECT_EQ(fresh.SendAtCommand(kId, "at+show\r\n"), 0);
    EXPECT_FALSE(fresh.SendShow(kId));
    EXPECT_FALSE(fresh.SetServerPort(kId, 1));
    // Shows that the refusals came before the send function, which would have answered 1.
    EXPECT_TRUE(g_sent.empty());
    fresh.SetDeviceKey(0);  // a device numbered 0 is a device all the same once set
    // Whether a key is set is held apart from its value; if 0 meant "no key", this call would
    // fail.
    EXPECT_TRUE(fresh.SendShow(kId));
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].key, 0u);
}

// Two identities travel with a command: SetDeviceKey decides the key given to the send function,
// and the id text fills the key field of the frame. A mismatch between them is not refused.
TEST_F(ConfigAtCommand, FrameNamesTheTextButGoesToTheKey)
{
    dtu.SetDeviceKey(0xABCD);
    ASSERT_TRUE(dtu.SendVersionQuery("0000abcd"));
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].key, 0xABCDu);
    const auto frame = tessaly::sim::DecodeFrame(g_sent[0].bytes);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->key, 0u);  // the decimal reading of "0000abcd" stops at the letter
}

TEST_F(ConfigAtCommand, ValuesWithLineBreaksOrNulAreRefused)
{
    // A line break inside a value would close the command early and leave the rest to be read as
    // another one, here at+factory. The explicit length of 12 keeps the ten characters behind the
    // NUL, which a plain literal would lose.
    const std::string bad[] = {"1\r", "1\nat+factory", std::string("1\0at+factory", 12), "\r\n"};
    // Samples different command shapes: a plain value, a CR ending, a number after the command, a
    // channel with text, the longer admin list and the DNS form.
    const std::function<bool(CDTU&, const std::string&)> setters[] = {
        [](CDTU& d, const std::string& v) { return d.SetServerIp(kId, v); },
        [](CDTU& d, const std::string& v) { return d.SetRtcTime(kId, v); },
        [](CDTU& d, const std::string& v) { return d.SetServerIpN(kId, v, 1); },
        [](CDTU& d, const std::string& v) { return d.SetAdcAlarmText(kId, 2, v); },
        [](CDTU& d, const std::string& v) { return d.SetAdminNumbers(kId, v); },
        [](CDTU& d, const std::string& v) { return d.SetDnsServer(kId, v, 2); },
    };
    for (const auto& value : bad) {
        for (size_t s = 0; s < std::size(setters); ++s) {
            SCOPED_TRACE("setter " + std::to_string(s));
            EXPECT_FALSE(setters[s](dtu, value));
        }
    }
    EXPECT_TRUE(g_sent.empty());

    // The direct sender sends what it is given, line breaks and all.
    EXPECT_EQ(dtu.SendAtCommand(kId, "at+ver\r\nat+show\r\n"), 1);
    // Refusing line breaks is the setters' rule, so a caller of SendAtCommand has to check its own
    // text.
    EXPECT_EQ(OnlyText(), "at+ver\r\nat+show\r\n");
}

TEST_F(ConfigAtCommand, TextsLongerThanTheirBufferAreRefused)
{
    struct Case {
        const char* what;
        std::function<bool(CDTU&, const std::string&)> call;
        // The limit less the fixed part: at+ipad= and CR LF take 10 characters, so 254 - 10 = 244;
        // AT+RTUSETADMINNO= and CR LF take 19, so 354 - 19 = 335.
        size_t longestValue;  // the command is then 254 characters, 354 for the admin numbers
        // The tilde in the SetSmsPhone row shows that the value's last character survived and that
        // CR alone follows it.
        const char* lineEnd;
    } cases[] = {
        {"SetServerIp", [](CDTU& d, const std::string& v) { return d.SetServerIp(kId, v); }, 244, "\r\n"},
        {"SetSmsPhone", [](CDTU& d, const std::string& v) { return d.SetSmsPhone(kId, v, 2); }, 243, "~\r"},
        {"SetInputAlarmText", [](CDTU& d, const std::string& v) { return d.SetInputAlarmText(kId, 3, v); }, 234, "\r\n"},
        {"SetDnsServer", [](CDTU& d, const std::string& v) { return d.SetDnsServer(kId, v, 3); }, 241, "\r\n"},
        {"SetAdminNumbers", [](CDTU& d, const std::string& v) { return d.SetAdminNumbers(kId, v); }, 335, "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_sent.clear();
        // Every byte a tilde: the escaped frame nearly doubles and must still go out whole.
        const std::string longest(c.longestValue, '~');
        // The limit applies before escaping: 244 tildes become 488 bytes in the frame and are
        // still accepted.
        EXPECT_TRUE(c.call(dtu, longest));
        const std::string text = OnlyText();
        EXPECT_EQ(text.size(), c.longestValue == 335 ? 354u : 254u);
        EXPECT_NE(text.find(longest), std::string::npos);
        EXPECT_TRUE(text.ends_with(c.lineEnd));

        g_sent.clear();
        // One character more must be refused outright, since a shortened value would reach the
        // device as a well-formed but wrong setting.
        EXPECT_FALSE(c.call(dtu, longest + "~"));
        EXPECT_TRUE(g_sent.empty());
    }
}

TEST_F(ConfigAtCommand, DirectTextUpToTheFrameLimit)
{
    // Direct text has a larger limit than the setters. With the 15 bytes of an empty frame, 2033
    // characters make 2048 before escaping; being braces, they take 4066 bytes once escaped.
    const std::string most(2033, '}');
    EXPECT_EQ(dtu.SendAtCommand(kId, most.c_str()), 1);
    EXPECT_EQ(OnlyText(), most);
    g_sent.clear();
    // Too long a text gives 0, the same answer as a missing key or a send function that returned
    // 0.
    EXPECT_EQ(dtu.SendAtCommand(kId, (most + "}").c_str()), 0);
    EXPECT_TRUE(g_sent.empty());
}

/*
 * Runs the program's side of the UDP link against a simulated device on loopback. The fixture
 * binds the library, switches TcpModeFlag to UDP and starts the service on a free port; teardown
 * undoes this in reverse order, as the flag is shared by the whole process. A report then travels
 * the program's full path: datagram, queued record, ring, parser, answer back through the service,
 * decoder and display rows. The other test sends to a device that has not registered.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "protocol/Decode.h"
#include "protocol/DeviceId.h"
#include "protocol/Frame.h"
#include "protocol/Messages.h"
#include "protocol/RecordingDisplay.h"
#include "protocol/Transport.h"
#include "tests/fixtures/LoopbackPort.h"
#include "tests/sim/DeviceSim.h"

using namespace protocol;
namespace sim = tessaly::sim;

namespace {

constexpr uint32_t kKey = 0x12345678;   // device number 12345678

// Takes the next record from the chosen service, waiting at most 5 s.
bool NextRecord(ReceivedRecord& rec)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ServiceGetNextData(rec) && rec.Length() > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

class UdpTransport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Pins local time to UTC for the whole process, so text made from local time is the same
        // on any machine; tzset makes the C library take up the new value.
        setenv("TZ", "UTC", 1);
        tzset();
        ASSERT_TRUE(BindUdpLibrary());   // libOndrova.so beside the test program
        TcpModeFlag = 0;
        for (int attempt = 0; attempt < 5 && !started_; ++attempt) {
            port_ = tessaly::fixtures::FreeLoopbackPort(SOCK_DGRAM);
            started_ = ServiceStart(port_);
        }
        ASSERT_TRUE(started_);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, so a successful stop is expected
        // only if the service did start.
        if (started_) {
            EXPECT_TRUE(ServiceStop());
        }
        EXPECT_FALSE(ServiceStop());      // a second stop is refused by the service
        TcpModeFlag = 1;
        UnbindUdpLibrary();
    }
    int port_ = 0;
    bool started_ = false;
};

TEST_F(UdpTransport, CarriesARegistrationAReportAndTheAnswer)
{
    sim::DeviceSim device(kKey, "13800138000");
    ASSERT_TRUE(device.ConnectUdp(static_cast<uint16_t>(port_)));

    // Registration: answered by the service itself, and the device is listed.
    ASSERT_TRUE(device.SendRegistration());
    auto regAnswer = device.WaitFrame(5000);
    ASSERT_TRUE(regAnswer);
    EXPECT_EQ(regAnswer->cls, 0xD0);
    EXPECT_EQ(regAnswer->cmd, 0x00);
    EXPECT_EQ(regAnswer->data, sim::Bytes{0x01});
    // Checked without waiting, which holds the service to listing the device before its answer
    // goes out.
    ASSERT_EQ(ServiceModemCount(), 1);
    UdpModemInfo info;
    ASSERT_TRUE(UdpModemByPosition(0, info));
    EXPECT_EQ(info.deviceKey, kKey);
    EXPECT_STREQ(info.sim, "13800138000");
    EXPECT_GT(info.loginTime, 0u);
    EXPECT_GE(info.refreshTime, info.loginTime);

    // A data report with report number 0x7E: the record reaches the program...
    const sim::Bytes io = sim::BuildIoStateData(0x7E, {{3, {{1, 10}, {0, 20}}}}, {{2, {{-5, 30}}}});
    // The report number 0x7E is also the byte that ends a frame, so it has to be escaped on the
    // wire, here and again in the answer.
    ASSERT_TRUE(device.SendDataReport(io));
    ReceivedRecord rec;
    ASSERT_TRUE(NextRecord(rec));   // the registration is queued first, as over TCP
    // In the raw frame the key fills bytes 5 to 8, and class and command follow at 9 and 10.
    EXPECT_EQ(rec.Bytes()[9], 0x50);
    EXPECT_EQ(rec.Bytes()[10], 0x00);
    ASSERT_TRUE(NextRecord(rec));
    EXPECT_EQ(rec.DeviceKey(), kKey);

    ReceiveRing ring;
    ring.RingPut(rec.Bytes(), rec.Length());
    uint8_t span[ReceiveRing::kMaxSpan];
    const int spanLength = ring.RingGetFrame(span, ReceiveRing::kMaxSpan);
    // 15 bytes is a whole frame without data: 13 up to and including the data length, the checksum
    // and the closing 7E.
    ASSERT_GE(spanLength, 15);
    uint8_t data[kParseDataBuffer];
    int n = 0;
    uint8_t cls = 0, cmd = 0;
    // io counts its bytes before escaping, so an equal length shows that the escape was undone.
    ASSERT_EQ(ParseFrame(span, spanLength, data, &n, &cls, &cmd), static_cast<int>(io.size()));
    EXPECT_EQ(cls, 0x50);
    EXPECT_EQ(cmd, 0x10);

    // ...is answered through the send path before it is decoded...
    const std::string id = KeyToIdText(rec.DeviceKey());
    uint8_t answer[50];
    const int answerLength = BuildAnswer(answer, sizeof answer, cls, cmd, data, n, id);
    ASSERT_GT(answerLength, 0);
    EXPECT_NE(SendToDevice(rec.DeviceKey(), static_cast<uint16_t>(answerLength), answer), 0);
    RecordingDisplay display;
    DecodeIoState(display, id, data, n, kDataReportMode);

    // ...and the device gets D0 10 {01, 7E} with its own number in the frame.
    auto ack = device.WaitFrame(5000);
    ASSERT_TRUE(ack);
    EXPECT_TRUE(ack->checksumOk);
    EXPECT_EQ(ack->key, kKey);
    EXPECT_EQ(ack->cls, 0xD0);
    EXPECT_EQ(ack->cmd, 0x10);
    EXPECT_EQ(ack->data, (sim::Bytes{0x01, 0x7E}));

    const auto rows = display.Rows(ReportList::ReturnData);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "12345678");
    // Columns 5 and 6 show the later change {0, 20}: state 0, 20 seconds after the start of 2000.
    // Columns 19 and 20 show {-5, 30} in the same way.
    EXPECT_EQ(rows[0][5], "Low level");
    EXPECT_EQ(rows[0][6], "2000-01-01 00:00:20");
    EXPECT_EQ(rows[0][19], "-5");
    EXPECT_EQ(rows[0][20], "2000-01-01 00:00:30");
}

TEST_F(UdpTransport, SendsNothingToAnUnknownDevice)
{
    // The text number and the key in the send name the same device, and this test registers none.
    const std::vector<uint8_t> frame = BuildFrame(nullptr, 0, "87654321", 0xD0, 0x13);
    EXPECT_EQ(SendToDevice(0x87654321, static_cast<uint16_t>(frame.size()), frame.data()), 0);
    ReceivedRecord rec;
    EXPECT_FALSE(ServiceGetNextData(rec));
}

} // namespace

// Configuration commands to a simulated device over loopback TCP through Quaylink:
// setters confirmed with "OK" or refused with "ERROR" or silence, and a whole listing
// read back into ConfigTable. The test pulls the device's answers out of the link
// service and into the reply buffer itself, the way the receive thread does.
#include "configcmd/DTU.h"
#include "linkservice/Quaylink.h"
#include "protocol/DeviceId.h"
#include "protocol/Frame.h"
#include "protocol/ReplyBuffer.h"
#include "protocol/Transport.h"
#include "tests/fixtures/FastClock.h"
#include "tests/fixtures/LoopbackPort.h"
#include "tests/sim/ConfigDevice.h"
#include "tests/unit/configcmd/ListingFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using tessaly::sim::ConfigDevice;

namespace {

using tessaly::fixtures::FastClock;

// Pulls every record the service queues, cuts its frames and appends the data of each
// AtCommand answer to the device's reply buffer.
class ReplyPump {
public:
    ReplyPump() : thread_([this] { Run(); }) {}
    ~ReplyPump()
    {
        stop_ = true;
        thread_.join();
    }

private:
    void Run()
    {
        DataRecord record;
        while (!stop_) {
            if (QdGetNextData(&record, 0) != 1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // Fed in pieces no longer than a span, so the ring never overruns.
            for (int at = 0; at < record.length; at += protocol::ReceiveRing::kMaxSpan) {
                ring_.RingPut(record.data + at, std::min<int>(protocol::ReceiveRing::kMaxSpan, record.length - at));
                Drain(record.deviceKey);
            }
        }
    }

    void Drain(uint32_t key)
    {
        uint8_t span[protocol::ReceiveRing::kMaxSpan];
        uint8_t data[protocol::kParseDataBuffer];
        int n;
        while ((n = ring_.RingGetFrame(span, sizeof span)) > 0) {
            int length = 0;
            uint8_t cls = 0, cmd = 0;
            if (protocol::ParseFrame(span, n, data, &length, &cls, &cmd) >= 0 && cls == kAtAnswerClass &&
                cmd == kAtCommandCode)
                protocol::AppendReply(key, data, length);
        }
    }

    protocol::ReceiveRing ring_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

const std::string kId = "12345678";

class ConfigEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        protocol::TcpModeFlag = 1;
        for (int tries = 0; tries < 20 && port_ == 0; ++tries) {
            const auto port = uint16_t(tessaly::fixtures::FreeLoopbackPort(SOCK_STREAM));
            if (port != 0 && QdStartService(port) == 1)
                port_ = port;
        }
        ASSERT_NE(port_, 0) << "the link service did not start";
        ASSERT_EQ(protocol::DeviceIdToKey(kId, key_), 1);
        dtu_.SetDeviceKey(key_);
        ASSERT_TRUE(device_.Sim().Connect(port_));
        ASSERT_TRUE(device_.Sim().Register());
        // The service answers a registration before it lists the device.
        const auto listed = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (QdGetModemCount() < 1 && std::chrono::steady_clock::now() < listed)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(QdGetModemCount(), 1);
        pump_.emplace();
    }

    void TearDown() override
    {
        pump_.reset();
        device_.Sim().Close();
        if (port_ != 0)
            QdStopService();
    }

    // Sends with `send` and waits for "OK" or "ERROR" as the configuration writer does.
    template <class Send>
    int SendAndConfirm(Send send)
    {
        return protocol::SendAndWaitForReply(
            key_, [&] { EXPECT_TRUE(send()); }, "OK", "ERROR", 15000, clock_);
    }

    uint16_t port_ = 0;
    uint32_t key_ = 0;
    FastClock clock_;
    CDTU dtu_;
    ConfigDevice device_{tessaly::sim::KeyFromDeviceNumber(12345678)};
    std::optional<ReplyPump> pump_;
};

} // namespace

TEST_F(ConfigEndToEnd, SettersAreConfirmedRefusedOrTimedOut)
{
    device_.Script("AT+RTUINIOEN", ConfigDevice::Answer::Error);
    device_.Script("at+port2=", ConfigDevice::Answer::Silent);

    EXPECT_EQ(SendAndConfirm([&] { return dtu_.SetServerIp(kId, "10.1.2.3"); }), 1);
    EXPECT_EQ(SendAndConfirm([&] { return dtu_.SetInputEnable(kId, 3, 1); }), 0);
    EXPECT_EQ(SendAndConfirm([&] { return dtu_.SetServerPortN(kId, 5001, 2); }), 0);
    EXPECT_EQ(SendAndConfirm([&] { return dtu_.SetSmsPhone(kId, "13800000000", 1); }), 1);

    const std::vector<std::string> expected = {"at+ipad=10.1.2.3\r\n", "AT+RTUINIOEN3=1\r\n", "at+port2=5001\r\n",
                                               "at+phone1=13800000000\r"};
    EXPECT_EQ(device_.Commands(), expected);

    // A device without a connection: the send fails and the setter says so.
    CDTU absent;
    absent.SetDeviceKey(0x87654321);
    EXPECT_FALSE(absent.SetServerIp("87654321", "10.1.2.3"));
    EXPECT_FALSE(absent.SendShow("87654321"));
}

TEST_F(ConfigEndToEnd, ListingOverSeveralFramesFillsConfigTable)
{
    device_.SetListing(configtest::FullListing());
    device_.SetFrameDataSize(700);

    ASSERT_EQ(protocol::SendAndWaitForListing(
                  key_, [&] { EXPECT_TRUE(dtu_.SendShow(kId)); }, 160000, "Access Point Name:", "OK", clock_),
              1);
    EXPECT_GT(device_.AnswerFrames(), 10u);

    std::string reply;
    ASSERT_TRUE(protocol::CopyReply(key_, reply));
    const size_t start = reply.find("Access Point Name:");
    ASSERT_NE(start, std::string::npos);
    ASSERT_TRUE(CDTU::ParseConfigListing(reply.c_str() + start, ConfigTable));
    for (int i = 0; i < kLabelledItemCount; ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        EXPECT_EQ(std::string(ConfigTable[i].value), configtest::ParsedValue(i));
        EXPECT_EQ(ConfigTable[i].present, 1);
    }
    EXPECT_STREQ(ConfigTable[424].value, "No Exist");
}

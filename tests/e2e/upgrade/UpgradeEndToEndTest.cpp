// Firmware upgrades end to end: simulated devices over loopback TCP through Quaylink,
// the engine's receive thread and the firmware server, firmware files in a fresh working
// directory. The device side checks every block's order and the checksum byte. Floods of
// upgrade frames run beside sentinel devices whose every report must still be answered.
#include "protocol/FirmwareServer.h"
#include "protocol/RecordingDisplay.h"
#include "protocol/Service.h"
#include "protocol/Text.h"
#include "protocol/Transport.h"
#include "tests/fixtures/LoopbackPort.h"
#include "tests/fixtures/Sentinels.h"
#include "tests/sim/DeviceSim.h"
#include "tests/sim/FirmwareClient.h"
#include "tests/sim/StuckDevice.h"
#include "tests/unit/upgrade/FirmwareFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace protocol;
namespace sim = tessaly::sim;
using sim::Bytes;
using sim::FirmwareClient;
using upgradetest::BytesReadSoFar;
using upgradetest::Image;
using upgradetest::Sum;
using upgradetest::WriteFile;

namespace {

using tessaly::fixtures::Sentinels;

// `count` acks, status 1 and 4 by turns, the block of the i-th given by `block`.
Bytes Acks(uint32_t key, int count, const std::function<uint16_t(int)>& block)
{
    Bytes out;
    for (int i = 0; i < count; ++i) {
        const Bytes a = sim::BuildBlockAck(key, i % 2 ? 4 : 1, block(i));
        out.insert(out.end(), a.begin(), a.end());
    }
    return out;
}

std::vector<int> BlockIndexes(const std::vector<sim::Frame>& frames)
{
    std::vector<int> out;
    for (const auto& f : frames)
        if (f.cls == sim::kClassUpgradeCentre && f.cmd == 0x03 && f.data.size() >= 2)
            out.push_back((f.data[0] << 8) | f.data[1]);
    return out;
}

std::vector<int> Range(int first, int count)
{
    std::vector<int> out;
    for (int i = 0; i < count; ++i)
        out.push_back(first + i);
    return out;
}

class UpgradeEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetFirmwareServer();
        LanguageFlag = 0;
        TcpModeFlag = 1;

        service_ = std::make_unique<ServiceControl>(display_, RefreshTimerControl{[](int, int) {}, [](int) {}});
        // A port found free may be taken again before the service binds it (other test
        // runs open connections all the time): try a few.
        for (int attempt = 0; attempt < 20 && !ServiceRunning.load(); ++attempt) {
            port_ = uint16_t(tessaly::fixtures::FreeLoopbackPort(SOCK_STREAM));
            ListenPort = port_;
            service_->OnStartService();
        }
        char error[256] = {};
        QdGetLastError(error, sizeof error);
        ASSERT_EQ(ServiceRunning.load(), 1) << error;
    }

    void TearDown() override
    {
        StopService();
        service_.reset();
        ResetFirmwareServer();  // the receive thread has ended
    }

    // Stops once the devices' connections are gone (every device closes its own first),
    // so that the stop finds no connection still closing.
    void StopService()
    {
        if (!service_ || !ServiceRunning.load())
            return;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (ServiceModemCount() > 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        service_->OnStopService();
    }

    bool WaitForLog(const std::string& line, int timeoutMs = 5000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            for (const auto& l : display_.LinesStartingWith("AddLog|"))
                if (l == "AddLog|" + line)
                    return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    upgradetest::WorkDir workDir_;
    RecordingDisplay display_;
    std::unique_ptr<ServiceControl> service_;
    uint16_t port_ = 0;
};

TEST_F(UpgradeEndToEnd, WholeImagesArriveWithTheirChecksum)
{
    struct Case {
        size_t size;
        uint8_t window;
    } cases[] = {{1500, 1}, {1500, 2}, {1500, 4}, {2048, 1}, {2048, 2}, {2048, 4}, {20000, 3}};
    uint32_t number = 10000001;
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.size) + " bytes, window " + std::to_string(k.window));
        const std::string version = "fw" + std::to_string(k.size);
        const Bytes image = Image(k.size, uint32_t(k.size));
        WriteFile(version + ".bin", image);

        sim::DeviceSim dev(sim::KeyFromDeviceNumber(number++));
        ASSERT_TRUE(dev.Connect(port_));
        FirmwareClient client(dev);
        FirmwareClient::Options o;
        o.versionName = version;
        o.window = k.window;
        const auto r = client.Run(o);
        ASSERT_TRUE(r.finished) << r.error;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.window, k.window);
        EXPECT_EQ(r.blockSize, 1024);
        EXPECT_EQ(r.announced, k.size + 1);
        EXPECT_EQ(r.image, image);
        EXPECT_EQ(r.checksum, Sum(image));
        EXPECT_TRUE(r.checksumOk);
        EXPECT_TRUE(WaitForLog("\\r\\n***Device ID:" + KeyToIdText(dev.Key()) + " Upgrade Finished***\\r\\n"));
    }
}

TEST_F(UpgradeEndToEnd, AResumedTransferWithAResentBurst)
{
    const Bytes image = Image(9000, 7);
    WriteFile("fw9.bin", image);
    sim::DeviceSim dev(sim::KeyFromDeviceNumber(20000002));
    ASSERT_TRUE(dev.Connect(port_));
    FirmwareClient client(dev);
    FirmwareClient::Options o;
    o.versionName = "fw9 2026-12-01";  // the name ends at the blank
    o.window = 2;
    o.startOffset = 3072;
    o.prefix = Bytes(image.begin(), image.begin() + 3072);
    o.resendBurst = 1;
    const auto r = client.Run(o);
    ASSERT_TRUE(r.finished) << r.error;
    EXPECT_EQ(r.image, Bytes(image.begin() + 3072, image.end()));
    EXPECT_TRUE(r.checksumOk);
    EXPECT_EQ(r.bursts, 4);  // 5928 bytes and the checksum in 6 blocks: 3 bursts, one of them twice

    // A start offset inside a block is refused.
    sim::DeviceSim other(sim::KeyFromDeviceNumber(20000003));
    ASSERT_TRUE(other.Connect(port_));
    o.startOffset = 1000;
    const auto bad = FirmwareClient(other).Run(o);
    EXPECT_TRUE(bad.responded);
    EXPECT_EQ(bad.status, 4);
}

TEST_F(UpgradeEndToEnd, TwoDevicesShareOneFileAtOnce)
{
    const Bytes image = Image(30000, 11);
    WriteFile("shared.bin", image);
    sim::DeviceSim a(sim::KeyFromDeviceNumber(30000001));
    sim::DeviceSim b(sim::KeyFromDeviceNumber(30000002));
    ASSERT_TRUE(a.Connect(port_));
    ASSERT_TRUE(b.Connect(port_));
    FirmwareClient::Result ra, rb;
    std::thread ta([&] {
        FirmwareClient::Options o;
        o.versionName = "shared";
        o.window = 2;
        ra = FirmwareClient(a).Run(o);
    });
    std::thread tb([&] {
        FirmwareClient::Options o;
        o.versionName = "shared";
        o.window = 4;
        o.resendBurst = 2;
        rb = FirmwareClient(b).Run(o);
    });
    ta.join();
    tb.join();
    ASSERT_TRUE(ra.finished) << ra.error;
    ASSERT_TRUE(rb.finished) << rb.error;
    EXPECT_EQ(ra.image, image);
    EXPECT_EQ(rb.image, image);
    EXPECT_TRUE(ra.checksumOk);
    EXPECT_TRUE(rb.checksumOk);

    a.Close();
    b.Close();
    StopService();  // the receive thread has ended: its maps can be read here
    EXPECT_EQ(FirmwareFileMap.size(), 1u);
    EXPECT_TRUE(UpgradeSessionMap.empty());  // both finished: their sessions ended
}

TEST_F(UpgradeEndToEnd, AMissingFileIsRefused)
{
    sim::DeviceSim dev(sim::KeyFromDeviceNumber(40000004));
    ASSERT_TRUE(dev.Connect(port_));
    FirmwareClient::Options o;
    o.versionName = "nosuch";
    o.window = 2;
    const auto r = FirmwareClient(dev).Run(o);
    EXPECT_TRUE(r.responded);
    EXPECT_EQ(r.status, 3);
    EXPECT_FALSE(r.finished);
    EXPECT_TRUE(WaitForLog("Can not find the Device ID:40000004 's Upgrade File!!\\r\\n"));

    // The device's ready gets no blocks; its session has no window.
    ASSERT_TRUE(dev.SendRaw(sim::BuildUpgradeReady(dev.Key(), 1)));
    EXPECT_TRUE(WaitForLog("***Device ID:40000004 Upgrade Ready***"));
    EXPECT_FALSE(dev.WaitFrameOf(0xDD, 0x03, 300));
}

TEST_F(UpgradeEndToEnd, AnAckFloodGetsEachWindowOnceAndTheOthersAreAnswered)
{
    constexpr int kWindow = 8;
    WriteFile("fwack.bin", Image(64 * 1024, 3));
    Sentinels sentinels(port_, 50000001, 3);
    ASSERT_TRUE(sentinels.Registered());
    sim::DeviceSim dev(sim::KeyFromDeviceNumber(50000100));
    ASSERT_TRUE(dev.Connect(port_));
    ASSERT_TRUE(dev.SendRaw(sim::BuildUpgradeRequest(dev.Key(), 0, kWindow, "fwack")));
    const auto response = dev.WaitFrameOf(sim::kClassUpgradeCentre, 0x01, 5000);
    ASSERT_TRUE(response);
    ASSERT_EQ(response->data[0], 1);
    ASSERT_TRUE(dev.SendRaw(sim::BuildUpgradeReady(dev.Key(), 1)));
    for (int i = 0; i < kWindow; ++i)
        ASSERT_TRUE(dev.WaitFrameOf(sim::kClassUpgradeCentre, 0x03, 5000));

    // 4,000 acks of the first burst, status 1 and 4 by turns, the sentinels reporting
    // between every 200 of them.
    sentinels.Report();
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(dev.SendRaw(Acks(dev.Key(), 200, [](int) { return uint16_t(0); })));
        sentinels.Report();
    }
    EXPECT_TRUE(sentinels.Answered());

    // The echo comes after every ack on the device's own connection: once it is answered
    // every ack has been handled. The window after the burst went out, the burst again
    // (after which the window after it counts as lost), that window again, and no more.
    ASSERT_TRUE(dev.SendRaw(sim::BuildFrameBytes(dev.Key(), sim::kClassUpgradeDevice, 0xFF, {}, 1)));
    ASSERT_TRUE(dev.WaitFrameOf(sim::kClassUpgradeCentre, 0xFF, 10000));
    std::vector<int> expected = Range(kWindow, kWindow);
    for (int i : Range(0, 2 * kWindow))
        expected.push_back(i);
    EXPECT_EQ(BlockIndexes(dev.TakeFrames()), expected);
}

TEST_F(UpgradeEndToEnd, AnAckFloodFromADeviceThatReadsNothingCostsABlockAnAck)
{
    constexpr int kWindow = 127;
    constexpr int kAcks = 20000;
    WriteFile("fwstuck.bin", Image(2u << 20, 5));
    Sentinels sentinels(port_, 51000001, 3);
    ASSERT_TRUE(sentinels.Registered());
    sim::StuckDevice dev(sim::KeyFromDeviceNumber(51000100));
    ASSERT_TRUE(dev.Connect(port_));
    ASSERT_TRUE(dev.SendRaw(sim::BuildUpgradeRequest(dev.Key(), 0, kWindow, "fwstuck")));
    ASSERT_TRUE(dev.SendRaw(sim::BuildUpgradeReady(dev.Key(), 1)));
    ASSERT_TRUE(WaitForLog("***Device ID:51000100 Upgrade Ready***"));
    const long long before = BytesReadSoFar();
    if (before < 0)
        GTEST_SKIP() << "the system does not count the bytes a process reads";

    // Acks that ask for every window of the file by turns, so that each lacks blocks: the
    // backlog fills, and from then on every burst ends at its first block.
    sentinels.Report();
    for (int round = 0; round < 40; ++round) {
        ASSERT_TRUE(dev.SendRaw(Acks(dev.Key(), kAcks / 40, [](int i) { return uint16_t((i / 2 % 16) * kWindow); })));
        sentinels.Report();
    }
    EXPECT_TRUE(sentinels.Answered());
    // The device's own last frame: once it is logged every ack before it has been handled
    // (an ack whose burst the link refused logs no progress line to count).
    ASSERT_TRUE(dev.SendRaw(sim::BuildUpgradeFinished(dev.Key())));
    ASSERT_TRUE(WaitForLog("\\r\\n***Device ID:51000100 Upgrade Finished***\\r\\n", 10000));

    // Each ack read at most the one block whose send was refused, beside what the backlog
    // and the system's buffers took before they were full.
    const long long read = BytesReadSoFar() - before;
    EXPECT_LT(read, kAcks * 1024LL + (1 << 20)) << read << " bytes read for " << kAcks << " acks";
}

TEST_F(UpgradeEndToEnd, ARequestFloodReadsNothingOfAnUnchangedFile)
{
    const Bytes image = Image(16u << 20, 9);
    WriteFile("fwbig.bin", image);
    Sentinels sentinels(port_, 52000001, 3);
    ASSERT_TRUE(sentinels.Registered());
    sim::DeviceSim dev(sim::KeyFromDeviceNumber(52000100));
    ASSERT_TRUE(dev.Connect(port_));
    // The first request logs the device in, on its own; it sums the file.
    ASSERT_TRUE(dev.SendRaw(sim::BuildUpgradeRequest(dev.Key(), 0, 4, "fwbig")));
    const auto first = dev.WaitFrameOf(sim::kClassUpgradeCentre, 0x01, 10000);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->data[0], 1);
    const long long before = BytesReadSoFar();
    if (before < 0)
        GTEST_SKIP() << "the system does not count the bytes a process reads";

    // 200 more, accepted and refused by turns.
    const uint32_t offsets[] = {0, 1000, 16u << 20, 1024};
    const uint8_t statuses[] = {1, 4, 4, 1};
    sentinels.Report();
    for (int round = 0; round < 10; ++round) {
        Bytes chunk;
        for (int i = 0; i < 20; ++i) {
            const Bytes r = sim::BuildUpgradeRequest(dev.Key(), offsets[i % 4], 4, "fwbig");
            chunk.insert(chunk.end(), r.begin(), r.end());
        }
        ASSERT_TRUE(dev.SendRaw(chunk));
        sentinels.Report();
    }
    EXPECT_TRUE(sentinels.Answered());
    for (int i = 0; i < 200; ++i) {
        const auto r = dev.WaitFrameOf(sim::kClassUpgradeCentre, 0x01, 10000);
        ASSERT_TRUE(r) << "request " << i;
        EXPECT_EQ(r->data[0], statuses[i % 4]) << "request " << i;
    }
    const long long read = BytesReadSoFar() - before;
    EXPECT_LT(read, 1 << 20) << read << " bytes read for 200 requests";
}

} // namespace

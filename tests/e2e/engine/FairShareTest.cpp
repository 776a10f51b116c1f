// Devices that write as fast as the centre takes their bytes, beside sentinel devices
// that report every 100 ms: each flooding connection is held at its share of the queue,
// so the sentinels are answered while the flood lasts and after it, and lose nothing.
#include "EngineFixture.h"

#include "tests/fixtures/Sentinels.h"
#include "tests/sim/FirmwareClient.h"
#include "tests/sim/StuckDevice.h"
#include "tests/unit/upgrade/FirmwareFiles.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

namespace engine_test {
namespace {

using tessaly::fixtures::Sentinels;

constexpr const char* kImage = "fwshare";
constexpr const char* kFlooderSim = "13800000000";

// A device that registers, then writes one chunk after another until stopped and reads
// nothing: an upgrade request and "ready" first, then status-1 acks of block 0, or data
// reports.
class Flooder {
public:
    Flooder(uint32_t key, bool acks) : device_(key, kFlooderSim), acks_(acks)
    {
        for (int i = 0; i < 200; ++i) {
            const sim::Bytes f = acks ? sim::BuildBlockAck(key, 1, 0)
                                      : sim::BuildFrameBytes(key, sim::kClassDevice, sim::kCmdDataReport,
                                                             sim::BuildSimpleIoState(uint8_t(i), i, 1000));
            chunk_.insert(chunk_.end(), f.begin(), f.end());
        }
    }
    ~Flooder()
    {
        Stop();
        Join();
    }

    bool Start(uint16_t port)
    {
        const uint32_t key = device_.Key();
        // A send buffer of its own size: a write waits only for what the centre holds.
        if (!device_.Connect(port, 2048, "127.0.0.1", 16 * 1024))
            return false;
        if (acks_ && (!device_.SendRaw(sim::BuildUpgradeRequest(key, 0, 127, kImage)) ||
                      !device_.SendRaw(sim::BuildUpgradeReady(key, 1))))
            return false;
        thread_ = std::thread([this] {
            // Each write waits while the centre holds the connection.
            while (!stop_.load()) {
                if (!device_.SendRaw(chunk_)) {
                    failed_ = true;
                    return;
                }
                written_ += chunk_.size();
            }
        });
        return true;
    }
    // Ends the writing once the write under way has gone out.
    void Stop() { stop_ = true; }
    void Join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    uint64_t Written() const { return written_.load(); }
    // A write failed: the centre closed the connection.
    bool Failed() const { return failed_.load(); }

private:
    sim::StuckDevice device_;
    const bool acks_;
    sim::Bytes chunk_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> written_{0};
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

struct FloodCase {
    const char* name;
    int connections;
    bool acks;
};

TEST_F(EngineTest, FullSpeedFloodsLeaveTheSentinelsAnsweredAndLoseNothingOfTheirs)
{
    upgradetest::WriteFile(std::string(kImage) + ".bin", upgradetest::Image(1u << 20, 7));
    const FloodCase cases[] = {
        {"block acks of an upgrade session", 1, true},
        {"data reports", 1, false},
        {"data reports from 10 connections", 10, false},
    };
    uint32_t number = 60000001;
    uint32_t keyBase = 0x31000000;
    for (const FloodCase& c : cases) {
        SCOPED_TRACE(c.name);
        Sentinels sentinels(port_, number, 5);
        number += 100;
        ASSERT_TRUE(sentinels.Registered());
        std::vector<std::unique_ptr<Flooder>> flooders;
        for (uint32_t key : PlainKeys(keyBase, c.connections, kFlooderSim)) {
            flooders.push_back(std::make_unique<Flooder>(key, c.acks));
            ASSERT_TRUE(flooders.back()->Start(port_));
        }
        keyBase += 0x100000;
        sentinels.StartReporting(100);

        // While the flood lasts: four times the queue's share of every flooder (16 reads
        // of 4,096 bytes) has been written, and every report the sentinels sent by then
        // is answered. How long that takes is the engine's speed (slow under the
        // sanitizers), so the wait is long.
        auto least = [&] {
            uint64_t n = UINT64_MAX;
            for (auto& f : flooders)
                n = std::min(n, f->Written());
            return n;
        };
        EXPECT_TRUE(WaitUntil([&] { return least() >= (256u << 10) && sentinels.Sent() >= 10; }, 180000));
        EXPECT_TRUE(sentinels.Answered());
        // A second of reports more, the flood still on: held, never closed.
        const int sent = sentinels.Sent();
        EXPECT_TRUE(WaitUntil([&] { return sentinels.Sent() >= sent + 10; }, 10000));
        EXPECT_TRUE(sentinels.Answered());
        for (auto& f : flooders)
            EXPECT_FALSE(f->Failed());

        // After it, while what the flooders wrote last is still being taken.
        for (auto& f : flooders)
            f->Stop();
        for (auto& f : flooders)
            f->Join();
        sentinels.StopReporting();
        sentinels.Report();
        EXPECT_TRUE(sentinels.Answered());
        flooders.clear();
    }
    std::remove((std::string(kImage) + ".bin").c_str());
}

TEST_F(EngineTest, ABurstOfAThousandReportsInOneWriteGetsEveryAnswerInOrder)
{
    sim::DeviceSim& d = Device();
    sim::Bytes burst;
    for (int i = 0; i < 1000; ++i) {
        const sim::Bytes f = sim::BuildFrameBytes(kKey, sim::kClassDevice, sim::kCmdDataReport,
                                                  sim::BuildSimpleIoState(uint8_t(i), i, 1000));
        burst.insert(burst.end(), f.begin(), f.end());
    }
    ASSERT_TRUE(d.SendRaw(burst));
    for (int i = 0; i < 1000; ++i) {
        const auto a = d.WaitFrameOf(sim::kClassCommand, sim::kCmdDataReport, 10000);
        ASSERT_TRUE(a) << "answer " << i;
        ASSERT_EQ(a->data, (sim::Bytes{0x01, uint8_t(i)})) << "answer " << i;
    }
}

} // namespace
} // namespace engine_test

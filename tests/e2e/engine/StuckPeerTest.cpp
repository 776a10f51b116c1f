// A device that never reads what the centre sends it: its answers pile up for it alone,
// while every other device registers and is answered as usual.
#include "EngineFixture.h"

#include "tests/sim/StuckDevice.h"

namespace engine_test {
namespace {

TEST_F(EngineTest, ADeviceThatReadsNothingHoldsUpNoOtherDevice)
{
    const uint32_t stuckKey = PlainKeys(0x11111111, 1)[0];
    sim::StuckDevice stuck(stuckKey, "13800138000");
    ASSERT_TRUE(stuck.Connect(port_));
    ASSERT_TRUE(WaitUntil([&] { return Listed(stuckKey); }));
    // Far more answers than its connection and its backlog can hold.
    ASSERT_TRUE(stuck.SendReports(30000, 100));
    sim::DeviceSim& witness = Device(kKey);
    ASSERT_TRUE(witness.SendDataReport({0xA5, 0, 0}));
    ASSERT_TRUE(witness
                    .WaitFrameWhere([](const sim::Frame& f) {
                        return f.cls == 0xD0 && f.cmd == 0x10 && f.data == sim::Bytes{0x01, 0xA5};
                    }, 60000)
                    .has_value());

    // It goes on reporting while a hundred others register and report.
    stuck.StartFlood(50, 5);
    const auto keys = PlainKeys(0x20000000, 100);
    for (size_t i = 0; i < keys.size(); ++i) {
        sim::DeviceSim& d = Device(keys[i]);
        EXPECT_TRUE(Sync(d, uint8_t(i))) << "device " << i;
    }
    stuck.StopFlood();
    EXPECT_GT(stuck.ReportsSent(), 30000u);
    EXPECT_TRUE(Sync(witness));
}

} // namespace
} // namespace engine_test

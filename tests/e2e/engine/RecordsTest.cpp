// How records become frames: several frames in one record, one frame over two records,
// lone flags, and two devices whose frames arrive in pieces at the same time.
#include <string>
#include <thread>
#include <vector>

#include "protocol/ReplyBuffer.h"
#include "tests/e2e/engine/EngineFixture.h"

using namespace engine_test;

namespace {

constexpr uint32_t kOtherKey = 0x87654321;

sim::Bytes Concat(const sim::Bytes& a, const sim::Bytes& b)
{
    sim::Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

} // namespace

TEST_F(EngineTest, TwoFramesInOneRecordAreBothAnsweredInOrder)
{
    sim::DeviceSim& dev = Device();
    dev.TakeFrames();
    const sim::Bytes hb = sim::BuildFrameBytes(kKey, 0x50, 0x01, {0x09});
    const sim::Bytes report = sim::BuildFrameBytes(kKey, 0x50, 0x10, sim::BuildSimpleIoState(0x21, 5, 10));
    ASSERT_TRUE(dev.SendRaw(Concat(hb, report)));
    ASSERT_TRUE(Sync(dev));
    const auto frames = dev.TakeFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].cmd, 0x01);
    EXPECT_EQ(frames[1].cmd, 0x10);
    EXPECT_EQ(frames[1].data, (sim::Bytes{0x01, 0x21}));
    ASSERT_EQ(display_.Rows(protocol::ReportList::ReturnData).size(), 1u);
    EXPECT_EQ(display_.Rows(protocol::ReportList::ReturnData)[0][0], kId);
}

TEST_F(EngineTest, FrameSplitOverTwoRecordsIsDispatchedWithTheSecond)
{
    sim::DeviceSim& dev = Device();
    dev.TakeFrames();
    const sim::Bytes report = sim::BuildFrameBytes(kKey, 0x50, 0x10, sim::BuildSimpleIoState(0x22, 5, 10));
    ASSERT_TRUE(dev.SendSplit(report, {9}, 40));
    ASSERT_TRUE(Sync(dev));
    const auto frames = dev.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].data, (sim::Bytes{0x01, 0x22}));
    EXPECT_EQ(display_.Rows(protocol::ReportList::ReturnData).size(), 1u);
}

// Each device has its own ring: pieces that arrive interleaved are reassembled per device
// and every frame is answered to, and shown for, the device that sent it.
TEST_F(EngineTest, InterleavedPiecesOfTwoDevicesStayApart)
{
    sim::DeviceSim& a = Device(kKey);
    sim::DeviceSim& b = Device(kOtherKey, "13900000000");
    a.TakeFrames();
    b.TakeFrames();
    const sim::Bytes fa = sim::BuildFrameBytes(kKey, 0x50, 0x10, sim::BuildSimpleIoState(0x31, 1, 10));
    const sim::Bytes fb = sim::BuildFrameBytes(kOtherKey, 0x50, 0x14, sim::BuildAlarmData(0x32, 2, 1, 7, 20));
    const size_t cut = 11;
    ASSERT_TRUE(a.SendRaw(fa.data(), cut));
    Gap();
    ASSERT_TRUE(b.SendRaw(fb.data(), cut));
    Gap();
    ASSERT_TRUE(a.SendRaw(fa.data() + cut, fa.size() - cut));
    Gap();
    ASSERT_TRUE(b.SendRaw(fb.data() + cut, fb.size() - cut));
    ASSERT_TRUE(Sync(a));
    ASSERT_TRUE(Sync(b));

    const auto fromA = a.TakeFrames();
    const auto fromB = b.TakeFrames();
    ASSERT_EQ(fromA.size(), 1u);
    ASSERT_EQ(fromB.size(), 1u);
    EXPECT_EQ(fromA[0].cmd, 0x10);
    EXPECT_EQ(fromA[0].data, (sim::Bytes{0x01, 0x31}));
    EXPECT_EQ(fromB[0].cmd, 0x14);
    EXPECT_EQ(fromB[0].data, (sim::Bytes{0x01, 0x32}));

    const auto rows = display_.Rows(protocol::ReportList::ReturnData);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "12345678");
    const auto alarms = display_.Rows(protocol::ReportList::Alarm);
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0][0], "87654321");
    EXPECT_EQ(alarms[0][1], "Counter");
}

// 7E 7E and a frame in one record: two 2-byte spans (each keeps the whole record as reply
// text), then the frame.
TEST_F(EngineTest, LoneFlagsBeforeAFrameBecomeReplyTextAndTheFrameIsStillHandled)
{
    sim::DeviceSim& dev = Device();
    ASSERT_TRUE(Sync(dev));
    dev.TakeFrames();
    protocol::ClearReply(kKey);
    const sim::Bytes record =
        Concat({0x7E, 0x7E}, sim::BuildFrameBytes(kKey, 0x50, 0x10, sim::BuildSimpleIoState(0x23, 5, 10)));
    ASSERT_TRUE(dev.SendRaw(record));
    // The answer goes out after the two lone spans have been kept.
    const auto answer = dev.WaitFrameOf(0xD0, 0x10, 5000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->data, (sim::Bytes{0x01, 0x23}));
    EXPECT_TRUE(dev.TakeFrames().empty());
    EXPECT_EQ(protocol::ReplyLength(kKey), static_cast<int>(2 * record.size()));
}

// A read of many frames, longer than one receive ring holds: every frame is answered.
TEST_F(EngineTest, RecordLongerThanTheRingLosesNoFrame)
{
    sim::DeviceSim& dev = Device();
    ASSERT_TRUE(Sync(dev));
    dev.TakeFrames();
    sim::Bytes burst;
    const int frames = 220;  // 220 x 16 bytes = 3520 bytes in one write
    for (int i = 0; i < frames; ++i)
        burst = Concat(burst, sim::BuildFrameBytes(kKey, 0x50, 0x01, {static_cast<uint8_t>(i)}));
    ASSERT_TRUE(dev.SendRaw(burst));
    ASSERT_TRUE(Sync(dev));
    const auto answers = dev.TakeFrames();
    EXPECT_EQ(answers.size(), static_cast<size_t>(frames));
}

// The dispatcher's handling of records, without a network: one ring per device, records
// longer than a ring, frames in pieces, attribution to the record's device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "protocol/Frame.h"
#include "protocol/ReceiveThread.h"
#include "protocol/RecordingDisplay.h"
#include "protocol/ReplyBuffer.h"
#include "protocol/Text.h"
#include "protocol/Transport.h"
#include "tests/sim/DeviceFrames.h"

using namespace protocol;
namespace sim = tessaly::sim;

namespace {

struct Sent {
    uint32_t key;
    sim::Frame frame;
};

std::mutex g_sentMutex;
std::vector<Sent> g_sent;
std::vector<uint32_t> g_closed;

int CaptureSend(uint32_t key, uint16_t length, const uint8_t bytes[])
{
    auto f = sim::DecodeFrame(bytes, length);
    std::lock_guard<std::mutex> lock(g_sentMutex);
    if (f)
        g_sent.push_back({key, *f});
    return 1;
}

void CaptureClose(uint32_t key) { g_closed.push_back(key); }

class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        LanguageFlag.store(0);
        TcpModeFlag.store(1);
        g_sent.clear();
        g_closed.clear();
    }
    void Put(uint32_t key, const sim::Bytes& b) { dispatcher_.ProcessRecord(key, b.data(), static_cast<int>(b.size())); }

    RecordingDisplay display_;
    ReceiveDispatcher dispatcher_{display_, ReceiveDispatcher::Link{&CaptureSend, &CaptureClose}};
};

constexpr uint32_t kA = 0x11111111;
constexpr uint32_t kB = 0x22222222;

} // namespace

TEST_F(Dispatcher, PiecesOfTwoDevicesAreReassembledPerDevice)
{
    const sim::Bytes fa = sim::BuildFrameBytes(kA, 0x50, 0x10, sim::BuildSimpleIoState(1, 1, 10));
    const sim::Bytes fb = sim::BuildFrameBytes(kB, 0x50, 0x10, sim::BuildSimpleIoState(2, 2, 10));
    const auto cut = fa.begin() + 12;
    Put(kA, sim::Bytes(fa.begin(), cut));
    Put(kB, sim::Bytes(fb.begin(), fb.begin() + 12));
    EXPECT_TRUE(g_sent.empty());
    Put(kA, sim::Bytes(cut, fa.end()));
    Put(kB, sim::Bytes(fb.begin() + 12, fb.end()));

    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0].key, kA);
    EXPECT_EQ(g_sent[0].frame.key, kA);
    EXPECT_EQ(g_sent[0].frame.data, (sim::Bytes{1, 1}));
    EXPECT_EQ(g_sent[1].key, kB);
    EXPECT_EQ(g_sent[1].frame.data, (sim::Bytes{1, 2}));
    const auto rows = display_.Rows(ReportList::ReturnData);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "11111111");
    EXPECT_EQ(rows[1][0], "22222222");
    EXPECT_EQ(dispatcher_.RingCount(), 2u);
}

// A frame is the record's device's, whatever its ID bytes say.
TEST_F(Dispatcher, FrameBelongsToTheRecordsDevice)
{
    Put(kA, sim::BuildFrameBytes(kB, 0x50, 0x14, sim::BuildAlarmData(9, 2, 1, 5, 0)));
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].key, kA);
    EXPECT_EQ(g_sent[0].frame.key, kA);
    EXPECT_EQ(display_.Rows(ReportList::Alarm).at(0).at(0), "11111111");
}

// A record of up to 4096 bytes may hold more than a ring: every one of its frames is answered.
TEST_F(Dispatcher, RecordLongerThanTheRingIsHandledWhole)
{
    sim::Bytes record;
    int frames = 0;
    for (;; ++frames) {
        const sim::Bytes f = sim::BuildFrameBytes(kA, 0x50, 0x10, {static_cast<uint8_t>(frames), 0, 0});
        if (record.size() + f.size() > 4096)
            break;
        record.insert(record.end(), f.begin(), f.end());
    }
    ASSERT_GT(record.size(), static_cast<size_t>(ReceiveRing::kCapacity));
    Put(kA, record);
    ASSERT_EQ(g_sent.size(), static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        ASSERT_EQ(g_sent[i].frame.data, (sim::Bytes{1, static_cast<uint8_t>(i)})) << i;
}

TEST_F(Dispatcher, RestartAnswerClosesOnlyOverTcp)
{
    Put(kA, sim::BuildFrameBytes(kA, 0x50, 0x24));
    TcpModeFlag.store(0);
    Put(kB, sim::BuildFrameBytes(kB, 0x50, 0x24));
    TcpModeFlag.store(1);
    EXPECT_EQ(g_closed, std::vector<uint32_t>{kA});
    EXPECT_EQ(display_.LinesStartingWith("AddLog|"),
              (std::vector<std::string>{"AddLog|Device 11111111 Reset Success", "AddLog|Device 22222222 Reset Success"}));
}

// Over UDP the transparent-data line has its own English form.
TEST_F(Dispatcher, TransparentDataLineOverUdp)
{
    TcpModeFlag.store(0);
    Put(kA, sim::BuildFrameBytes(kA, 0x50, 0xFF, {'h', 'i'}));
    TcpModeFlag.store(1);
    EXPECT_EQ(display_.Lines(), std::vector<std::string>{
                                    "AddLog|-->Receive Transparent transmission Data From ID：11111111，Length:2，Data：\\nhi"});
}

// Garbage without any flag neither blocks the ring nor hides the frames after it.
TEST_F(Dispatcher, BytesWithoutFlagsDoNotBlockLaterFrames)
{
    sim::Bytes junk(5000, 0x41);
    Put(kA, sim::Bytes(junk.begin(), junk.begin() + 4096));
    Put(kA, sim::BuildFrameBytes(kA, 0x50, 0x10, {0x44, 0, 0}));
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].frame.data, (sim::Bytes{1, 0x44}));
}

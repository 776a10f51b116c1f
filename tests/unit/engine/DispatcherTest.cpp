// The dispatcher's handling of records, without a network: one ring per device, records
// longer than a ring, frames in pieces, attribution to the record's device, and the
// release of departed devices' tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "protocol/Decode.h"
#include "protocol/FirmwareServer.h"
#include "protocol/Frame.h"
#include "protocol/ReceiveThread.h"
#include "protocol/RecordingDisplay.h"
#include "protocol/ReplyBuffer.h"
#include "protocol/Text.h"
#include "protocol/Transport.h"
#include "tests/sim/DeviceFrames.h"
#include "tests/sim/FirmwareClient.h"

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
    EXPECT_EQ(dispatcher_.RingCount(), 2u);  // each holds its partial frame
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
    EXPECT_EQ(dispatcher_.RingCount(), 0u);  // nothing waits: the rings are given back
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

// ---- departures ------------------------------------------------------------------------

namespace {

constexpr int kOffline = 60;

std::vector<uint64_t> CountsOf(const DeviceEntryCounts& c)
{
    return {c.devices, c.rings, c.replies, c.ioStates, c.sessions};
}

std::vector<uint64_t> Counts(uint64_t n) { return {n, n, n, n, n}; }

class Departures : public Dispatcher {
protected:
    void SetUp() override
    {
        Dispatcher::SetUp();
        ResetFirmwareServer();
        IoStateMap.clear();
    }
    void TearDown() override { ResetFirmwareServer(); }

    // A refresh at `now` that showed `online` on-line and took `offline` off-line, taken
    // by the receive thread (this thread) with every release it calls for.
    DeviceEntryCounts Sight(int64_t now, std::vector<uint32_t> online, std::vector<uint32_t> offline = {})
    {
        const uint64_t n = dispatcher_.PostSighting({now, kOffline, std::move(online), std::move(offline)});
        for (int turn = 0; turn < 10000 && dispatcher_.Entries().sighting != n; ++turn)
            dispatcher_.TakeSighting();
        return dispatcher_.Entries();
    }

    // A data report numbered `no`, and its two halves.
    static sim::Bytes Report(uint32_t key, uint8_t no) { return sim::BuildFrameBytes(key, 0x50, 0x10, {no, 0, 0}); }
    static sim::Bytes Head(uint32_t key, uint8_t no)
    {
        const sim::Bytes r = Report(key, no);
        return sim::Bytes(r.begin(), r.begin() + 8);
    }
    static sim::Bytes Tail(uint32_t key, uint8_t no)
    {
        const sim::Bytes r = Report(key, no);
        return sim::Bytes(r.begin() + 8, r.end());
    }

    // Everything a device can leave behind: reply text, a channel-query answer (its I/O
    // state), an upgrade session (its firmware is missing) and the start of a frame.
    void Fill(uint32_t key, uint8_t no)
    {
        Put(key, sim::BuildFrameBytes(key, 0x50, 0x20, {'O', 'K'}));
        Put(key, sim::BuildFrameBytes(key, 0x50, 0x12, sim::BuildSimpleIoState(1, 5, 10)));
        Put(key, sim::BuildUpgradeRequest(key, 0, 1, "no-such-firmware"));
        Put(key, Head(key, no));
    }

    size_t MissingFirmwareLines(const std::string& id)
    {
        return display_.LinesStartingWith("AddLog|Can not find the Device ID:" + id + " 's Upgrade File!!").size();
    }
};

} // namespace

// One device closes (no longer listed), the other is taken off-line by the refresh: both
// lose every table, each at its time, and come back as new devices.
TEST_F(Departures, LeavingDevicesReleaseEveryTableAndComeBackAsNew)
{
    Fill(kA, 0x61);
    Fill(kB, 0x62);
    EXPECT_EQ(CountsOf(Sight(1000, {kA})), Counts(2));  // B has closed: no longer listed

    // A is taken off-line: gone at once. B is gone once OfflineSeconds have passed since
    // the refresh that last saw it.
    EXPECT_EQ(CountsOf(Sight(1030, {}, {kA})), Counts(1));
    EXPECT_EQ(ReplyLength(kA), -1);
    EXPECT_EQ(IoStateMap.count("11111111"), 0u);
    EXPECT_EQ(FindUpgradeSession("11111111"), nullptr);
    EXPECT_EQ(CountsOf(Sight(1059, {})), Counts(1));
    EXPECT_EQ(CountsOf(Sight(1060, {})), Counts(0));
    EXPECT_EQ(dispatcher_.RingCount(), 0u);

    // Back: the rest of the old frame completes nothing, a whole frame is answered, and
    // the missing firmware is logged as for a device asking for the first time.
    for (const uint32_t key : {kA, kB}) {
        const uint8_t no = key == kA ? 0x61 : 0x62;
        const std::string id = key == kA ? "11111111" : "22222222";
        SCOPED_TRACE(id);
        g_sent.clear();
        ASSERT_EQ(MissingFirmwareLines(id), 1u);
        Put(key, Tail(key, no));
        EXPECT_TRUE(g_sent.empty());
        Put(key, Report(key, 0x70));
        ASSERT_EQ(g_sent.size(), 1u);
        EXPECT_EQ(g_sent[0].frame.data, (sim::Bytes{1, 0x70}));
        Put(key, sim::BuildUpgradeRequest(key, 0, 1, "no-such-firmware"));
        EXPECT_EQ(MissingFirmwareLines(id), 2u);
    }
}

// A device that is seen keeps its partial frame however long it takes; one taken off-line
// that sent a record since the sighting before has come back and keeps it too.
TEST_F(Departures, ASeenDeviceKeepsItsPartialFrame)
{
    Put(kA, Head(kA, 0x21));
    for (int64_t now = 1000; now <= 1300; now += 100)
        EXPECT_EQ(Sight(now, {kA}).rings, 1u) << now;
    Put(kA, Tail(kA, 0x21));
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].frame.data, (sim::Bytes{1, 0x21}));
    EXPECT_EQ(dispatcher_.RingCount(), 0u);

    Put(kB, Head(kB, 0x22));
    EXPECT_EQ(Sight(1301, {kA}, {kB}).rings, 1u);
    EXPECT_EQ(Sight(1302, {kA}, {kB}).rings, 0u);  // nothing new from it since: gone
    EXPECT_EQ(CountsOf(dispatcher_.Entries()), (std::vector<uint64_t>{1, 0, 0, 0, 0}));
}

// Many departures go a batch per turn, between records; one that sends again before its
// turn has come back and keeps its tables.
TEST_F(Departures, ManyDeparturesGoInBatchesSparingOneThatCameBack)
{
    constexpr int kDevices = 200;
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < kDevices; ++i) {
        keys.push_back(0x30000000 + i);
        Put(keys.back(), sim::BuildFrameBytes(keys.back(), 0x50, 0x20, {'O', 'K'}));
    }
    EXPECT_EQ(Sight(1000, {}).replies, static_cast<uint64_t>(kDevices));
    const uint64_t n = dispatcher_.PostSighting({1060, kOffline, {}, {}});
    dispatcher_.TakeSighting();
    EXPECT_NE(dispatcher_.Entries().sighting, n);  // published once every release is done
    std::vector<uint32_t> waiting;
    for (const uint32_t key : keys)
        if (ReplyLength(key) != -1)
            waiting.push_back(key);
    ASSERT_EQ(waiting.size(), kDevices - ReceiveDispatcher::kReleasesPerTurn);

    const uint32_t back = waiting.front();
    Put(back, Head(back, 1));
    for (int turn = 0; turn < 100 && dispatcher_.Entries().sighting != n; ++turn)
        dispatcher_.TakeSighting();
    EXPECT_EQ(CountsOf(dispatcher_.Entries()), (std::vector<uint64_t>{1, 1, 1, 0, 0}));
    EXPECT_EQ(ReplyLength(back), 2);
}

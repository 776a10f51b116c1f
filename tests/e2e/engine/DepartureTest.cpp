// Devices that leave, over TCP through Quaylink with simulated devices and a virtual clock
// for the refresh: once their off-line time has passed and a refresh has run, nothing of
// them is kept, and one that comes back starts as a new device does.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/engine/EngineFixture.h"
#include "tests/sim/FirmwareClient.h"

using namespace engine_test;

namespace {

std::vector<uint64_t> CountsOf(const protocol::DeviceEntryCounts& c)
{
    return {c.devices, c.rings, c.replies, c.ioStates, c.sessions};
}

sim::Bytes Report(uint32_t key, uint8_t no) { return sim::BuildFrameBytes(key, 0x50, 0x10, {no, 0, 0}); }
sim::Bytes Head(uint32_t key, uint8_t no)
{
    const sim::Bytes r = Report(key, no);
    return sim::Bytes(r.begin(), r.begin() + 8);
}
sim::Bytes Tail(uint32_t key, uint8_t no)
{
    const sim::Bytes r = Report(key, no);
    return sim::Bytes(r.begin() + 8, r.end());
}

constexpr uint8_t kHeadNo = 0x41;
constexpr const char* kMissingFirmware = "no-such-firmware";

// Leaves everything a device can leave behind: reply text, a channel-query answer (its
// I/O state), an upgrade session (its firmware is missing) and, last, the start of a frame.
bool LeaveEverything(sim::DeviceSim& d)
{
    return d.SendFrame(0x50, 0x20, {'O', 'K', '\r', '\n'}) && d.SendFrame(0x50, 0x12, sim::BuildSimpleIoState(1, 5, 10)) &&
           d.SendRaw(sim::BuildUpgradeRequest(d.Key(), 0, 1, kMissingFirmware)) &&
           d.WaitFrameOf(0xDD, 0x01, 5000).has_value() && d.SendRaw(Head(d.Key(), kHeadNo));
}

class Departures : public EngineTest {
protected:
    // A refresh, once the receive thread has taken what it saw.
    protocol::DeviceEntryCounts Refresh()
    {
        service_->RefreshDeviceList();
        const uint64_t n = service_->LastSighting();
        EXPECT_TRUE(WaitUntil([&] { return service_->Entries().sighting == n; }));
        return service_->Entries();
    }
    // Refreshes (at the same virtual time) until the counts are `want`: the records still
    // on their way have been handled.
    bool RefreshUntil(const std::vector<uint64_t>& want)
    {
        return WaitUntil([&] {
            if (CountsOf(Refresh()) == want)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return false;
        });
    }
};

} // namespace

TEST_F(Departures, HundredsOfDepartedDevicesLeaveNothingAndComeBackAsNew)
{
    constexpr uint64_t kDevices = 300;
    // The process-wide tables may hold what earlier tests of this program left.
    const std::vector<uint64_t> before = CountsOf(Refresh());
    auto plus = [&](uint64_t n) {
        return std::vector<uint64_t>{n, n, before[2] + n, before[3] + n, before[4] + n};
    };
    ASSERT_EQ(plus(0), before);

    // Half close their connection (the library lists them no more), half go silent and
    // are closed by the refresh.
    std::vector<uint32_t> numbers;  // those whose registration needs no escape
    for (uint32_t number = 50000000; numbers.size() < kDevices; ++number)
        if (sim::RegistrationIsPlain(sim::KeyFromDeviceNumber(number), "13800000000"))
            numbers.push_back(number);
    std::vector<std::unique_ptr<sim::DeviceSim>> silent;
    for (size_t i = 0; i < numbers.size(); ++i) {
        auto d = std::make_unique<sim::DeviceSim>(sim::KeyFromDeviceNumber(numbers[i]), "13800000000");
        ASSERT_TRUE(d->Connect(port_)) << numbers[i];
        ASSERT_TRUE(d->Register()) << numbers[i];
        ASSERT_TRUE(LeaveEverything(*d)) << numbers[i];
        if (i % 2 == 0)
            d->Close();
        else
            silent.push_back(std::move(d));
    }
    ASSERT_TRUE(RefreshUntil(plus(kDevices)));

    // Within the off-line time nothing goes.
    clock_.Advance(30 * 1000);
    EXPECT_EQ(CountsOf(Refresh()), plus(kDevices));

    // Past it (the library's refresh times are wall-clock ones, a few seconds behind the
    // virtual clock's start): the silent ones are taken off-line and closed, the closed
    // ones are unseen for the off-line time; every table is back where it was.
    clock_.Advance((protocol::OfflineSeconds.load() + 30) * 1000ull);
    EXPECT_EQ(CountsOf(Refresh()), before);
    for (auto& d : silent)
        EXPECT_TRUE(d->WaitPeerClosed(5000));

    // One of each comes back: the rest of its old frame completes nothing, a new frame is
    // answered, and its missing firmware is logged as for a first request.
    for (const uint32_t number : {numbers[0], numbers[1]}) {
        SCOPED_TRACE(number);
        sim::DeviceSim& d = Device(sim::KeyFromDeviceNumber(number), "13800000000");
        ASSERT_TRUE(d.SendRaw(Tail(d.Key(), kHeadNo)));
        Gap();
        ASSERT_TRUE(d.SendRaw(Report(d.Key(), 0x70)));
        ASSERT_TRUE(d.WaitFrameWhere([](const sim::Frame& f) { return f.cls == 0xD0 && f.data == sim::Bytes{1, 0x70}; },
                                     5000));
        ASSERT_TRUE(Sync(d));
        for (const sim::Frame& f : d.TakeFrames())
            EXPECT_NE(f.data, (sim::Bytes{1, kHeadNo}));
        const std::string line = "AddLog|Can not find the Device ID:" + std::to_string(number) + " 's Upgrade File!!";
        ASSERT_EQ(display_.LinesStartingWith(line).size(), 1u);
        ASSERT_TRUE(d.SendRaw(sim::BuildUpgradeRequest(d.Key(), 0, 1, kMissingFirmware)));
        EXPECT_TRUE(WaitLines(line, 2));
    }
}

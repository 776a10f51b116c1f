// Start, stop and refresh over the UDP library's call table, with a small stand-in for the
// library (its calls are plain functions over the state below).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "protocol/DeviceTable.h"
#include "protocol/RecordingDisplay.h"
#include "protocol/Service.h"
#include "protocol/Text.h"
#include "protocol/Transport.h"

using namespace protocol;

namespace {

std::atomic<int> g_startResult{1};
std::atomic<int> g_stopResult{1};
std::atomic<int> g_starts{0};
std::mutex g_devicesMutex;
std::vector<UdpModemInfo> g_devices;

// Counts a call even when it is refused, which tells a start that was turned down from one that
// never reached the library.
int FakeStart(uint16_t) { ++g_starts; return g_startResult.load(); }
int FakeStop() { return g_stopResult.load(); }
int FakeNext(UdpDataRecord*, int) { return 0; }
int FakeSend(uint32_t, uint16_t, const uint8_t*) { return 1; }
int FakeCount()
{
    std::lock_guard<std::mutex> lock(g_devicesMutex);
    return static_cast<int>(g_devices.size());
}
// Returns 0 and leaves the output untouched for an index outside the list. The count and the entry
// are read under separate locks, so an index taken from an earlier count has to be checked again
// here.
int FakeByPosition(int index, UdpModemInfo* out)
{
    std::lock_guard<std::mutex> lock(g_devicesMutex);
    if (index < 0 || index >= static_cast<int>(g_devices.size()))
        return 0;
    *out = g_devices[static_cast<size_t>(index)];
    return 1;
}

UdpModemInfo UdpDevice(uint32_t key, const char* sim, uint32_t login, uint32_t refresh)
{
    UdpModemInfo m{};
    m.deviceKey = key;
    std::strncpy(m.sim, sim, sizeof m.sim);
    m.loginTime = login;
    m.refreshTime = refresh;
    return m;
}

class UdpService : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        LanguageFlag.store(0);
        TcpModeFlag.store(0);
        ListenPort.store(5001);
        OfflineSeconds.store(60);
        g_startResult = 1;
        g_stopResult = 1;
        g_starts = 0;
        g_devices.clear();
        ClearModemMaps();
        UdpServiceApi = UdpServiceApiTable{&FakeStart, &FakeStop, &FakeNext, &FakeSend, &FakeCount, &FakeByPosition,
                                           nullptr};
    }
    void TearDown() override
    {
        // A test may have left stop refusing. It has to succeed here, and before the table is
        // unbound, because the stop goes through that table.
        g_stopResult = 1;
        service_.OnStopService();
        UnbindUdpLibrary();
        TcpModeFlag.store(1);
    }

    RecordingDisplay display_;
    std::vector<std::string> timer_;
    // Declared last so that it is destroyed first: its callbacks write to timer_ and it reports to
    // display_, which must both outlive it.
    ServiceControl service_{display_,
                            {[this](int, int) { timer_.push_back("start"); }, [this](int) { timer_.push_back("stop"); }}};
};

} // namespace

TEST_F(UdpService, RefusedStopLeavesTheServiceRunning)
{
    LanguageFlag.store(1);
    ASSERT_TRUE(service_.OnStartService());
    // From here the library refuses to stop. The service must then change nothing: the running
    // flag, the receive thread and the timer stay as they were, so a second attempt can still
    // succeed.
    g_stopResult = 0;
    display_.ClearLines();
    EXPECT_FALSE(service_.OnStopService());
    EXPECT_EQ(display_.Lines(), std::vector<std::string>{"AddLog|服务停止失败"});
    EXPECT_EQ(ServiceRunning.load(), 1);
    EXPECT_TRUE(service_.ReceiveThreadActive());
    EXPECT_TRUE(service_.OnUpdateStopService());
    EXPECT_EQ(timer_, std::vector<std::string>{"start"});

    g_stopResult = 1;
    display_.ClearLines();
    EXPECT_TRUE(service_.OnStopService());
    EXPECT_EQ(display_.LinesStartingWith("AddLog|"), std::vector<std::string>{"AddLog|服务停止成功"});
    EXPECT_FALSE(service_.ReceiveThreadActive());
    EXPECT_EQ(timer_, (std::vector<std::string>{"start", "stop"}));
}

TEST_F(UdpService, StartFailsWhenTheLibraryOrItsStartIsMissing)
{
    UnbindUdpLibrary();
    EXPECT_FALSE(service_.OnStartService());
    UdpServiceApi.stop = &FakeStop;  // a library without its start function
    EXPECT_FALSE(service_.OnStartService());
    g_startResult = 0;
    UdpServiceApi.start = &FakeStart;  // a library that refuses
    EXPECT_FALSE(service_.OnStartService());
    // The first two attempts find no start function to call, so the count shows the third attempt
    // alone.
    EXPECT_EQ(g_starts.load(), 1);
    EXPECT_EQ(display_.Lines(), std::vector<std::string>(3, "AddLog|Start Service Failed"));
    EXPECT_EQ(service_.ReceiveThreadsStarted(), 0u);
    EXPECT_TRUE(timer_.empty());
}

// Over UDP an off-line device is not closed (the library has no close): it keeps being
// listed and takes the off-line path at every refresh.
TEST_F(UdpService, OfflineDeviceLeavesMapAndCombosButStaysListed)
{
    // This is 2023-11-14 22:13:20 UTC. With a limit of 60 seconds, the device refreshed 60 seconds
    // ago is off-line and the one refreshed 59 seconds ago, at 22:12:21, is still on-line.
    const uint32_t now = 1700000000;
    g_devices = {UdpDevice(0x11111111, "13912345678", now - 100, now - 60),
                 UdpDevice(0x22222222, "13800000000", now - 100, now - 59)};
    platform::VirtualClock clock(0, now);
    UdpModemMap["11111111"] = g_devices[0];  // was on-line before

    EXPECT_EQ(RefreshDeviceList(display_, clock), 1);
    // The order of the lines is part of the check. In the combo updates 2 goes with the device
    // that left and 1 with the one that appeared.
    EXPECT_EQ(display_.Lines(), (std::vector<std::string>{
                                    "SetAllDeviceStates|Off",
                                    "UpdateConfigDeviceList|11111111|2",
                                    "UpdateRelayDeviceList|11111111|2",
                                    "UpdateDeviceRow|22222222|2023-11-14 22:11:40|2023-11-14 22:12:21|13800000000|Online",
                                    "UpdateConfigDeviceList|22222222|1",
                                    "UpdateRelayDeviceList|22222222|1",
                                    "ShowServiceCounters|1",
                                }));
    EXPECT_EQ(UdpModemMap.count("11111111"), 0u);
    EXPECT_EQ(UdpModemMap.count("22222222"), 1u);

    display_.ClearLines();
    // The first device has already left the map and the second is already in it, so a repeated
    // refresh has no combo change to report.
    EXPECT_EQ(RefreshDeviceList(display_, clock), 1);
    EXPECT_TRUE(display_.LinesStartingWith("UpdateConfigDeviceList").empty());
    EXPECT_EQ(FakeCount(), 2);
}

TEST(DeviceRow, ShowsAtMostElevenCharactersOfTheName)
{
    setenv("TZ", "UTC", 1);
    tzset();
    ModemInfo m{};
    m.deviceKey = 0xAB;
    std::memcpy(m.name, "ABCDEFGHIJKLMNOPQRST", 20);  // 20 characters, no terminating zero
    m.loginTime = 0;
    m.refreshTime = 86400;
    EXPECT_EQ(DeviceRowOf(m), (std::vector<std::string>{"000000ab", "1970-01-01 00:00:00", "1970-01-02 00:00:00",
                                                        "ABCDEFGHIJK", "Online"}));
    // The bytes after the zeros still hold letters from the first copy, so the name must end at
    // the first zero and not at a fixed length.
    std::memcpy(m.name, "139\0\0", 5);
    EXPECT_EQ(DeviceRowOf(m)[3], "139");
}

// The rule is now - refresh >= offline in signed 64-bit arithmetic. 1000 - 941 = 59 is on-line and
// 1000 - 940 = 60 is off-line. A refresh of 1001 gives -1, which unsigned arithmetic would turn
// into a huge age. In the last case the age is 4294967297; cut to 32 bits it would be 1 and the
// device would wrongly count as on-line.
TEST(OfflineRule, HoldsFromOfflineSecondsOn)
{
    struct Case { int64_t now; uint32_t refresh; int offline; bool off; };
    const Case cases[] = {
        {1000, 941, 60, false}, {1000, 940, 60, true}, {1000, 1000, 0, true},
        {1000, 1001, 0, false},  // a refresh stamped ahead of the clock
        {int64_t{1} << 33, 0xFFFFFFFFu, 60, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsOffline(c.now, c.refresh, c.offline), c.off) << c.now << " " << c.refresh;
}

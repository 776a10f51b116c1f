// The device-table refresh with the off-line rule (virtual clock) and the service start
// and stop, over Quaylink with simulated devices.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "protocol/Decode.h"
#include "protocol/DeviceTable.h"
#include "tests/e2e/engine/EngineFixture.h"

using namespace engine_test;

namespace {

// The index is a position in the library's list, so it means another device once one ahead of it
// is closed. A failed lookup fails the test but still returns the zeroed struct.
ModemInfo ListedDevice(int index)
{
    ModemInfo info{};
    EXPECT_TRUE(protocol::TcpModemByPosition(index, info));
    return info;
}

} // namespace

TEST_F(EngineTest, DeviceGoesOfflineAtOfflineSecondsAndNotBefore)
{
    // The clocks below are set from the device's own refreshTime, so its ages are exact however
    // long the test has been running: 59 seconds at the first refresh, 60 at the third.
    protocol::OfflineSeconds.store(60);
    sim::DeviceSim& dev = Device(kKey, "12345678901234567890");  // a name of 20 characters
    const ModemInfo info = ListedDevice(0);
    const std::string login = protocol::FormatUnixTime(info.loginTime);
    const std::string refresh = protocol::FormatUnixTime(info.refreshTime);

    // OfflineSeconds - 1 after the last refresh: on-line, new in the map and the combo boxes.
    platform::VirtualClock clock(0, info.refreshTime + 59);
    display_.ClearLines();
    EXPECT_EQ(protocol::RefreshDeviceList(display_, clock), 1);
    // The states all go to Off first and the on-line device is then put back, so the order of
    // these lines matters. The name column keeps the first 11 of the 20 characters, and the
    // closing 1 of the two list lines marks an added device.
    EXPECT_EQ(display_.Lines(), (std::vector<std::string>{
                                    "SetAllDeviceStates|Off",
                                    "UpdateDeviceRow|12345678|" + login + "|" + refresh + "|12345678901|Online",
                                    "UpdateConfigDeviceList|12345678|1",
                                    "UpdateRelayDeviceList|12345678|1",
                                    "ShowServiceCounters|1",
                                }));
    EXPECT_EQ(protocol::TcpModemMap.count(kId), 1u);

    // Again at the same time: the row is updated in place, the combo boxes are not touched.
    display_.ClearLines();
    EXPECT_EQ(protocol::RefreshDeviceList(display_, clock), 1);
    EXPECT_TRUE(display_.LinesStartingWith("UpdateConfigDeviceList").empty());
    EXPECT_EQ(display_.Rows(protocol::ReportList::Devices).size(), 1u);

    // OfflineSeconds after it: off-line, closed, out of the map and the combo boxes.
    clock.Advance(1000);
    // Advance counts milliseconds: 1000 takes the age from 59 to 60 seconds, and reaching the
    // limit is enough to be off-line.
    display_.ClearLines();
    EXPECT_EQ(protocol::RefreshDeviceList(display_, clock), 0);
    // No UpdateDeviceRow follows the reset, which is what leaves the row at Off; the row itself is
    // kept.
    EXPECT_EQ(display_.Lines(), (std::vector<std::string>{
                                    "SetAllDeviceStates|Off",
                                    "UpdateConfigDeviceList|12345678|2",
                                    "UpdateRelayDeviceList|12345678|2",
                                    "ShowServiceCounters|0",
                                }));
    EXPECT_TRUE(dev.WaitPeerClosed(5000));
    EXPECT_EQ(protocol::TcpModemMap.count(kId), 0u);
    const auto rows = display_.Rows(protocol::ReportList::Devices);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][4], "Off");
    EXPECT_EQ(display_.Counters(), (std::vector<std::string>{"1", "0", "0", "0"}));

    // It comes back: the old row goes on-line again, and it rejoins map and combo boxes.
    sim::DeviceSim& again = Device(kKey, "13800138000");
    (void)again;
    // The old connection has left the library's list, so the returned device is at position 0.
    // Starting the new clock at its refreshTime makes its age 0.
    const ModemInfo back = ListedDevice(0);
    platform::VirtualClock later(0, back.refreshTime);
    display_.ClearLines();
    EXPECT_EQ(protocol::RefreshDeviceList(display_, later), 1);
    // Leaving the map in the off-line pass is what makes the device count as new here, so it is
    // added to the boxes again.
    EXPECT_EQ(display_.LinesStartingWith("UpdateConfigDeviceList").size(), 1u);
    ASSERT_EQ(display_.Rows(protocol::ReportList::Devices).size(), 1u);
    EXPECT_EQ(display_.Rows(protocol::ReportList::Devices)[0][4], "Online");
}

// Closing an off-line device shifts the library's list; the device behind it must still
// be shown on-line by the same refresh.
TEST_F(EngineTest, DeviceBehindAClosedOneStaysOnline)
{
    protocol::OfflineSeconds.store(60);
    Device(kKey);
    const ModemInfo first = ListedDevice(0);
    // Refresh times are compared in whole seconds, so the second device must connect in a later
    // second than the first. If both shared one, no clock value could put only one of them at the
    // limit.
    ASSERT_TRUE(WaitUntil([&] { return std::time(nullptr) > static_cast<time_t>(first.refreshTime); }, 3000));
    Device(0x87654321);
    const ModemInfo second = ListedDevice(1);
    ASSERT_GT(second.refreshTime, first.refreshTime);

    // The clock ends 59 seconds after the second refresh. With refresh times 1000 and 1001 it
    // stands at 1060: the first device is 60 seconds old and closed, the second 59 and on-line.
    // The difference is cast to unsigned, so clock_ must not already be past that time.
    clock_.Advance(static_cast<uint64_t>(second.refreshTime + 59 - clock_.UnixTime()) * 1000);
    display_.ClearLines();
    EXPECT_EQ(service_->RefreshDeviceList(), 1);
    const auto rows = display_.Rows(protocol::ReportList::Devices);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "87654321");
    EXPECT_EQ(rows[0][4], "Online");
}

TEST_F(EngineTest, RefreshWithoutDevicesShowsEveryRowOff)
{
    EXPECT_EQ(service_->RefreshDeviceList(), 0);
    EXPECT_EQ(service_->RefreshDeviceList(), 0);
    EXPECT_EQ(display_.Lines(), (std::vector<std::string>{"SetAllDeviceStates|Off", "ShowServiceCounters|0",
                                                          "SetAllDeviceStates|Off", "ShowServiceCounters|0"}));
}

TEST_F(EngineTest, StartStopStartRunsOneReceiveThreadAtATime)
{
    EXPECT_FALSE(service_->OnUpdateStartService());
    EXPECT_TRUE(service_->OnUpdateStopService());
    EXPECT_TRUE(service_->ReceiveThreadActive());
    EXPECT_FALSE(service_->OnStartService());  // already running: nothing happens
    EXPECT_EQ(service_->ReceiveThreadsStarted(), 1u);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        {
            sim::DeviceSim& dev = Device();
            ASSERT_TRUE(Sync(dev, static_cast<uint8_t>(0x40 + round)));
            EXPECT_EQ(service_->RefreshDeviceList(), 1);
        }
        display_.ClearLines();
        ASSERT_TRUE(service_->OnStopService());
        EXPECT_EQ(protocol::ServiceRunning.load(), 0);
        EXPECT_FALSE(service_->ReceiveThreadActive());
        EXPECT_TRUE(service_->OnUpdateStartService());
        EXPECT_FALSE(service_->OnUpdateStopService());
        EXPECT_EQ(display_.Lines(), (std::vector<std::string>{"AddLog|Stop Service Success",
                                                              "SetAllDeviceStates|Off", "SetOnlineCount|0",
                                                              "ClearDeviceCombos"}));
        // Stopping empties the map but keeps the table's rows, which only go to Off.
        EXPECT_TRUE(protocol::TcpModemMap.empty());
        EXPECT_EQ(display_.Rows(protocol::ReportList::Devices)[0][4], "Off");
        EXPECT_FALSE(service_->OnStopService());  // already stopped

        display_.ClearLines();
        devices_.clear();
        ASSERT_TRUE(service_->OnStartService());
        EXPECT_EQ(display_.Lines(), std::vector<std::string>{"AddLog|Start Service Success"});
        EXPECT_TRUE(service_->ReceiveThreadActive());
    }
    // One start before the test body plus one in each of the two rounds makes 3; the refused
    // second start adds none.
    EXPECT_EQ(service_->ReceiveThreadsStarted(), 3u);
    // The timer follows the service: the first entry comes from the start before the test body,
    // and the refused start and stop calls leave no entry.
    EXPECT_EQ(timerEvents_, (std::vector<std::string>{"start 1 5000", "stop 1", "start 1 5000", "stop 1",
                                                      "start 1 5000"}));
    // After the restarts the service still answers.
    sim::DeviceSim& dev = Device();
    EXPECT_TRUE(Sync(dev, 0x50));
}

TEST_F(EngineTest, StartIsRefusedForAPortNobodyConfiguredOrThatIsTaken)
{
    // A running service refuses any start, which would hide the refusals under test. Stopping it
    // also gives up port_, which the third case depends on.
    ASSERT_TRUE(service_->OnStopService());
    // Forgets the earlier start and stop, so that the check at the end speaks only for the refused
    // starts.
    timerEvents_.clear();

    // A port that another socket holds: the library refuses it.
    const int busy = socket(AF_INET, SOCK_STREAM, 0);
    // sin_port stays 0, so the system picks a free port at bind, and getsockname then writes that
    // port back into this struct.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(busy, 1), 0);
    ASSERT_EQ(getsockname(busy, reinterpret_cast<sockaddr*>(&a), &len), 0);

    struct PortCase {
        int port;
        int language;
        const char* line;
    };
    // If port_ were 5000, the third case would ask for 70536, whose low 16 bits are 5000 again: a
    // cut value would name a usable port and the start would succeed.
    const PortCase cases[] = {
        {0, 0, "AddLog|Start Service Failed"},
        {-1, 0, "AddLog|Start Service Failed"},
        {65536 + port_, 0, "AddLog|Start Service Failed"},  // not cut to its low 16 bits
        {70000, 1, "AddLog|服务启动失败"},
        {ntohs(a.sin_port), 0, "AddLog|Start Service Failed"},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.port);
        protocol::LanguageFlag.store(c.language);
        protocol::ListenPort.store(c.port);
        display_.ClearLines();
        EXPECT_FALSE(service_->OnStartService());
        EXPECT_EQ(display_.Lines(), std::vector<std::string>{c.line});
        EXPECT_EQ(protocol::ServiceRunning.load(), 0);
        EXPECT_TRUE(service_->OnUpdateStartService());
        EXPECT_FALSE(service_->ReceiveThreadActive());
    }
    // The socket must hold its port until the last case has run.
    close(busy);
    EXPECT_TRUE(timerEvents_.empty());
    EXPECT_EQ(service_->ReceiveThreadsStarted(), 1u);
}

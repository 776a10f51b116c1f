// The device-table refresh: brings the main window's device list, the two device combo
// boxes and the service counters up to date with the devices the data service lists,
// and takes a device off-line when it has not refreshed for OfflineSeconds.
//
// Everything here runs on the UI thread (the main window's timer 1, every 5000 ms, and
// the service stop); the modem maps are touched by that thread only. The windows are
// reached only through the display interface, the data service only through the
// service function table of protocol/Transport.h.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "linkservice/Quaylink.h"
#include "platform/sys/Clock.h"
#include "protocol/Display.h"
#include "protocol/Transport.h"

namespace protocol {

// Period of the main window's device-refresh timer (timer 1).
constexpr int kDeviceRefreshTimerId = 1;
constexpr int kDeviceRefreshPeriodMs = 5000;
// Most characters of a device's name (SIM text) the device list shows.
constexpr int kShownNameLength = 11;

// DeviceIdText -> the record of each device on-line over TCP / UDP, as it was when the
// device came on-line (name cut to 11 characters). Only the keys are read elsewhere
// (the transparent-data and relay pages fill their combo boxes from them at start-up).
// UI thread only.
extern std::map<std::string, ModemInfo> TcpModemMap;
extern std::map<std::string, UdpModemInfo> UdpModemMap;

// "在线" / "Online" and "离线" / "Off" by LanguageFlag (GBK).
std::string OnlineStateText();
std::string OfflineStateText();

// The off-line rule: off-line when now - refreshTime >= offlineSeconds.
bool IsOffline(int64_t nowSeconds, uint32_t refreshTime, int offlineSeconds);

// The five texts of a device row (ID, login time, refresh time, name of at most 11
// characters, on-line text).
std::vector<std::string> DeviceRowOf(const ModemInfo& info);
std::vector<std::string> DeviceRowOf(const UdpModemInfo& info);

// CVeltrimDlg::UpdateDeviceRow / UpdateUdpDeviceRow: updates the device's row in place
// (found by its ID in column 0) or appends it, shown on-line.
void UpdateDeviceRow(IDisplay& display, const ModemInfo& info);
void UpdateUdpDeviceRow(IDisplay& display, const UdpModemInfo& info);

// What one refresh learnt of the devices, for the receive thread's per-device tables:
// the time it applied the off-line rule at, with which off-line time, the devices it
// showed on-line and those it took off-line.
struct DeviceSighting {
    int64_t now = 0;
    int offlineSeconds = 0;
    std::vector<uint32_t> online;
    std::vector<uint32_t> offline;
};

// CVeltrimDlg::RefreshDeviceList: every row off-line first, then every listed device
// either taken off-line (over TCP its connection is closed; it leaves the modem map and
// both combo boxes) or shown on-line (its row updated; a new device joins the map and
// both combo boxes); then the four service counters. All of it goes to the display as one
// call (IDisplay::RefreshDevices). `clock` gives the current time. When `sighting` is
// given it receives what the refresh saw of the devices.
// Returns the on-line count. UI thread.
int RefreshDeviceList(IDisplay& display, platform::IClock& clock = platform::SystemClock(),
                      DeviceSighting* sighting = nullptr);

// Empties TcpModemMap and UdpModemMap (the service stop). UI thread.
void ClearModemMaps();

} // namespace protocol

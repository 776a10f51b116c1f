#include "protocol/DeviceTable.h"

#include <algorithm>
#include <cstring>

#include "protocol/Decode.h"
#include "protocol/DeviceId.h"
#include "protocol/Text.h"

namespace protocol {

std::map<std::string, ModemInfo> TcpModemMap;
std::map<std::string, UdpModemInfo> UdpModemMap;

std::string OnlineStateText() { return Pick("在线", "Online"); }
std::string OfflineStateText() { return Pick("离线", "Off"); }

bool IsOffline(int64_t nowSeconds, uint32_t refreshTime, int offlineSeconds)
{
    return nowSeconds - static_cast<int64_t>(refreshTime) >= offlineSeconds;
}

namespace {

// The name field up to its first zero byte and at most 11 characters.
std::string ShownName(const char* field, size_t fieldSize)
{
    const size_t limit = std::min<size_t>(fieldSize, kShownNameLength);
    size_t n = 0;
    while (n < limit && field[n] != 0)
        ++n;
    return std::string(field, n);
}

std::vector<std::string> RowOf(uint32_t key, uint32_t login, uint32_t refresh, std::string name)
{
    return {KeyToIdText(key), FormatUnixTime(login), FormatUnixTime(refresh), std::move(name),
            OnlineStateText()};
}

// One device of the list as the refresh sees it: taken off-line, or shown on-line; its
// row and combo-box changes go into `refresh`. Returns 1 when the device is on-line.
template <typename Info, typename Close>
int RefreshOne(DeviceRefresh& refresh, DeviceSighting& sighting, std::map<std::string, Info>& map,
               const Info& info, Close close)
{
    std::string id = KeyToIdText(info.deviceKey);
    if (IsOffline(sighting.now, info.refreshTime, sighting.offlineSeconds)) {
        close(info.deviceKey);
        sighting.offline.push_back(info.deviceKey);
        if (map.erase(id) > 0)
            refresh.steps.push_back({{}, std::move(id), DeviceListOp::Remove});
        return 0;
    }
    sighting.online.push_back(info.deviceKey);
    refresh.steps.push_back({DeviceRowOf(info), {}, DeviceListOp::Add});
    if (map.find(id) == map.end()) {
        map.emplace(id, info);
        refresh.steps.push_back({{}, std::move(id), DeviceListOp::Add});
    }
    return 1;
}

// The records of positions 0 .. count-1; a position the library cannot fill is skipped.
template <typename Info>
std::vector<Info> ReadDeviceList(int count, bool (*byPosition)(int, Info&))
{
    std::vector<Info> devices;
    devices.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        Info info{};
        if (byPosition(i, info))
            devices.push_back(info);
    }
    return devices;
}

} // namespace

std::vector<std::string> DeviceRowOf(const ModemInfo& info)
{
    return RowOf(info.deviceKey, info.loginTime, info.refreshTime, ShownName(info.name, sizeof info.name));
}

std::vector<std::string> DeviceRowOf(const UdpModemInfo& info)
{
    return RowOf(info.deviceKey, info.loginTime, info.refreshTime, ShownName(info.sim, sizeof info.sim));
}

void UpdateDeviceRow(IDisplay& display, const ModemInfo& info) { display.UpdateDeviceRow(DeviceRowOf(info)); }

void UpdateUdpDeviceRow(IDisplay& display, const UdpModemInfo& info)
{
    display.UpdateDeviceRow(DeviceRowOf(info));
}

int RefreshDeviceList(IDisplay& display, platform::IClock& clock, DeviceSighting* sighting)
{
    DeviceRefresh refresh;
    refresh.stateText = OfflineStateText();
    const int count = ServiceModemCount();
    DeviceSighting seen;
    seen.offlineSeconds = OfflineSeconds.load();
    seen.now = clock.UnixTime();
    int online = 0;

    // The list is read whole before any device is closed: closing one shifts the
    // library's positions, which would hide the device behind it until the next refresh.
    if (TcpModeFlag.load() != 0) {
        auto devices = ReadDeviceList<ModemInfo>(count, TcpModemByPosition);
        refresh.steps.reserve(devices.size());
        for (ModemInfo& info : devices) {
            info.name[kShownNameLength] = 0;
            online += RefreshOne(refresh, seen, TcpModemMap, info, ServiceCloseConnection);
        }
    } else {
        auto devices = ReadDeviceList<UdpModemInfo>(count, UdpModemByPosition);
        refresh.steps.reserve(devices.size());
        // The UDP library has no close: an off-line device keeps being listed.
        for (const UdpModemInfo& info : devices)
            online += RefreshOne(refresh, seen, UdpModemMap, info, [](uint32_t) {});
    }

    refresh.onlineCount = online;
    display.RefreshDevices(std::move(refresh));
    if (sighting)
        *sighting = std::move(seen);
    return online;
}

void ClearModemMaps()
{
    TcpModemMap.clear();
    UdpModemMap.clear();
}

} // namespace protocol

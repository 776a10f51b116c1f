#include "protocol/Display.h"

namespace protocol {

std::atomic<uint8_t> QueryOpenFlag{0};
std::atomic<uint8_t> UpgradeOpenFlag{0};
std::atomic<uint8_t> EchoFlag{0};

void IDisplay::RefreshDevices(DeviceRefresh refresh)
{
    SetAllDeviceStates(std::move(refresh.stateText));
    for (auto& step : refresh.steps) {
        if (!step.row.empty()) {
            UpdateDeviceRow(std::move(step.row));
        } else {
            UpdateConfigDeviceList(step.comboId, step.comboOp);
            UpdateRelayDeviceList(step.comboId, step.comboOp);
        }
    }
    ShowServiceCounters(refresh.onlineCount);
}

} // namespace protocol

// Helper of the engine fuzzers: a display that checks what it is given and keeps nothing,
// so that a long run does not grow.
#pragma once

#include "protocol/Display.h"

#include <cstdlib>
#include <string>
#include <vector>

class FuzzDisplay : public protocol::IDisplay {
public:
    void AddLog(std::string) override {}
    void AddQueryLog(std::string) override {}
    void AppendUpgradeLog(std::string) override {}
    void AppendConfigLog(std::string) override {}
    void SetQueryCounterText(std::string) override {}
    void SetUpgradeVersionText(std::string) override {}
    void AppendListRow(protocol::ReportList, std::vector<std::string> row, int clearAtRows) override
    {
        if (row.empty() || clearAtRows < 0)
            std::abort();
        ++rows;
    }
    void SetAllDeviceStates(std::string) override {}
    void UpdateDeviceRow(std::vector<std::string>) override {}
    void UpdateConfigDeviceList(std::string, protocol::DeviceListOp) override {}
    void UpdateRelayDeviceList(std::string, protocol::DeviceListOp) override {}
    void ClearDeviceCombos() override {}
    void ShowServiceCounters(int) override {}
    void SetOnlineCount(int) override {}

    int rows = 0;
};

// The display interface: the only way the engine reaches a window. Its calls are the
// structs of protocol/DisplayCalls.h.
//
// Contract for every call:
//  - Made from any thread (receive thread, UI thread, remote-configuration threads).
//  - Never blocks and never waits for the UI thread: an implementation hands the call
//    over (the main window posts it to the UI thread) and the calls of one thread are
//    carried out in the order made. The caller holds no lock while it calls.
//  - Texts are GBK bytes (see protocol/Text.h); the window converts them.
//  - A call aimed at a dialog (query, upgrade, remote configuration) that has closed by
//    the time it is carried out does nothing.
//  - A list with a row limit takes the limit in the same call, so that the test of the
//    limit and the append happen together on the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/DisplayCalls.h"

namespace protocol {

// The engine's display. A display implements Handle, which takes every call
// (protocol/DisplayCalls.h); the named calls below are the engine's way to make them.
class IDisplay {
public:
    virtual ~IDisplay() = default;

    // Every display call. Thread safe, as the contract above says.
    virtual void Handle(DisplayCall call) = 0;

    // CVeltrimDlg::AddLog: one line in the main log.
    void AddLog(std::string text) { Handle(LogCall{std::move(text)}); }
    // CQueryDlg::AddQueryLog: the query dialog's log.
    void AddQueryLog(std::string text) { Handle(QueryLogCall{std::move(text)}); }
    // CUpgradeDlg::AppendLog: the upgrade dialog's log.
    void AppendUpgradeLog(std::string text) { Handle(UpgradeLogCall{std::move(text)}); }
    // CRemoteConfig::AppendConfigLog: the remote-configuration log.
    void AppendConfigLog(std::string text) { Handle(ConfigLogCall{std::move(text)}); }
    // The query dialog's counter edit (1012), the upgrade dialog's version edit.
    void SetQueryCounterText(std::string text) { Handle(QueryCounterCall{std::move(text)}); }
    void SetUpgradeVersionText(std::string text) { Handle(UpgradeVersionCall{std::move(text)}); }
    void AppendListRow(ReportList list, std::vector<std::string> row, int clearAtRows)
    {
        Handle(ListRowCall{list, std::move(row), clearAtRows});
    }
    void SetAllDeviceStates(std::string stateText) { Handle(AllDeviceStatesCall{std::move(stateText)}); }
    void UpdateDeviceRow(std::vector<std::string> row) { Handle(DeviceRowCall{std::move(row)}); }
    // CConfigDlg::UpdateDeviceList / CUpdateDlg::UpdateDeviceList.
    void UpdateConfigDeviceList(std::string idText, DeviceListOp op) { Handle(ConfigComboCall{std::move(idText), op}); }
    void UpdateRelayDeviceList(std::string idText, DeviceListOp op) { Handle(RelayComboCall{std::move(idText), op}); }
    void ClearDeviceCombos() { Handle(ClearCombosCall{}); }
    // CCenterCount's counters.
    void ShowServiceCounters(int onlineCount) { Handle(ServiceCountersCall{onlineCount}); }
    void SetOnlineCount(int onlineCount) { Handle(OnlineCountCall{onlineCount}); }
    // The device-table refresh as one call; a display that does not batch shows its calls
    // one by one (ForEachRefreshCall).
    void RefreshDevices(DeviceRefresh refresh) { Handle(RefreshCall{std::move(refresh)}); }
};

// A display that drops every call (before the main window exists, and in tools).
class NullDisplay : public IDisplay {
public:
    void Handle(DisplayCall) override {}
};

// Routing flags, set by the UI thread when a dialog opens or closes, read by the engine
// at the moment it produces the text in question.
extern std::atomic<uint8_t> QueryOpenFlag;    // CQueryDlg's OpenFlag
extern std::atomic<uint8_t> UpgradeOpenFlag;  // CUpgradeDlg's OpenFlag
extern std::atomic<uint8_t> EchoFlag;         // CRemoteConfig's EchoFlag

// The device a dialog works for. A dialog takes a device's answers only while its flag is
// set and the answer comes from the device named here; every other device's answers go
// where they go with the dialog closed. The UI thread names the device before it sets the
// flag; the engine reads it with the flag. Thread safe.
class DialogDevice {
public:
    // The device of an ID text as the dialogs check it: exactly 8 hexadecimal characters.
    // Any other text names no device, and the dialog then takes no device's answers.
    void Name(std::string_view idText);
    void NameNone() { named_.store(0); }
    bool Is(uint32_t deviceKey) const { return named_.load() == (kNamed | deviceKey); }

private:
    static constexpr uint64_t kNamed = uint64_t{1} << 32;
    std::atomic<uint64_t> named_{0};
};

extern DialogDevice QueryDevice;    // the device CQueryDlg was opened for
extern DialogDevice UpgradeDevice;  // the device CUpgradeDlg was opened for
extern DialogDevice ConfigDevice;   // the device CRemoteConfig's ID edit names

// Whether the open dialog takes this device's answers: its flag is set and it works for
// the device. The ID-text forms take the record's DeviceIdText.
bool QueryDialogTakes(uint32_t deviceKey);
bool QueryDialogTakes(std::string_view idText);
bool UpgradeDialogTakes(uint32_t deviceKey);
bool ConfigLogTakes(uint32_t deviceKey);

} // namespace protocol

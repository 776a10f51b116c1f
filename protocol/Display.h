// The display interface: the only way the engine reaches a window.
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

namespace protocol {

// The report lists the engine writes rows to.
enum class ReportList : uint8_t {
    Devices,     // the main window's device list (5 columns)
    ReturnData,  // RTU data returns, CShowDlg::returnList (33 columns)
    Query,       // the query dialog's list (33 columns)
    Alarm,       // CAlarmDlg::alarmList (5 columns)
};

// Operation of the device combo boxes of the transparent-data and relay pages.
enum class DeviceListOp : int { Add = 1, Remove = 2 };

// One device-table refresh, handed over whole: the off-line text for every row, then the
// devices in the library's order (a row to update or append, or an ID to add to or remove
// from both combo boxes), then the service counters.
struct DeviceRefresh {
    struct Step {
        std::vector<std::string> row;   // on-line device: its five texts (ID first)
        std::string comboId;            // when `row` is empty: the ID for both combo boxes
        DeviceListOp comboOp = DeviceListOp::Add;
    };
    std::string stateText;
    std::vector<Step> steps;
    int onlineCount = 0;
};

class IDisplay {
public:
    virtual ~IDisplay() = default;

    // CVeltrimDlg::AddLog: one line in the main log.
    virtual void AddLog(std::string text) = 0;
    // CQueryDlg::AddQueryLog: the query dialog's log.
    virtual void AddQueryLog(std::string text) = 0;
    // CUpgradeDlg::AppendLog: the upgrade dialog's log.
    virtual void AppendUpgradeLog(std::string text) = 0;
    // CRemoteConfig::AppendConfigLog: the remote-configuration log.
    virtual void AppendConfigLog(std::string text) = 0;

    // The query dialog's counter edit (1012).
    virtual void SetQueryCounterText(std::string text) = 0;
    // The upgrade dialog's version edit.
    virtual void SetUpgradeVersionText(std::string text) = 0;

    // Appends a row (one text per column) at the end of `list`. When `clearAtRows` > 0
    // and the list holds that many rows or more, all its rows are deleted first.
    virtual void AppendListRow(ReportList list, std::vector<std::string> row, int clearAtRows) = 0;

    // Device list: writes `stateText` into column 4 of every row (the off-line text).
    virtual void SetAllDeviceStates(std::string stateText) = 0;
    // Device list: finds the first row whose column 0 equals row[0]; when found sets
    // columns 1.. to row[1..], else appends the row. `row` has 5 texts
    // (ID, login time, refresh time, name, state).
    virtual void UpdateDeviceRow(std::vector<std::string> row) = 0;

    // CConfigDlg::UpdateDeviceList / CUpdateDlg::UpdateDeviceList: adds or removes the ID
    // in the device combo box of the transparent-data page / the relay page.
    virtual void UpdateConfigDeviceList(std::string idText, DeviceListOp op) = 0;
    virtual void UpdateRelayDeviceList(std::string idText, DeviceListOp op) = 0;
    // Empties the device combo boxes of both pages.
    virtual void ClearDeviceCombos() = 0;

    // CCenterCount: writes "%d" of the device list's row count, of `onlineCount`, of the
    // RTU data list's and of the alarm list's row counts into the four counter edits.
    virtual void ShowServiceCounters(int onlineCount) = 0;
    // CCenterCount: the on-line count alone (a service stop writes 0).
    virtual void SetOnlineCount(int onlineCount) = 0;

    // The device-table refresh as one call. The default makes the calls one by one:
    // SetAllDeviceStates, then per step UpdateDeviceRow or both UpdateXxxDeviceList, then
    // ShowServiceCounters. A display that batches takes it whole; what it shows after it
    // is the same.
    virtual void RefreshDevices(DeviceRefresh refresh);
};

// A display that drops every call (before the main window exists, and in tools).
class NullDisplay : public IDisplay {
public:
    void AddLog(std::string) override {}
    void AddQueryLog(std::string) override {}
    void AppendUpgradeLog(std::string) override {}
    void AppendConfigLog(std::string) override {}
    void SetQueryCounterText(std::string) override {}
    void SetUpgradeVersionText(std::string) override {}
    void AppendListRow(ReportList, std::vector<std::string>, int) override {}
    void SetAllDeviceStates(std::string) override {}
    void UpdateDeviceRow(std::vector<std::string>) override {}
    void UpdateConfigDeviceList(std::string, DeviceListOp) override {}
    void UpdateRelayDeviceList(std::string, DeviceListOp) override {}
    void ClearDeviceCombos() override {}
    void ShowServiceCounters(int) override {}
    void SetOnlineCount(int) override {}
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

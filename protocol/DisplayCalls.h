// The display calls: one small struct for each thing the engine shows, holding its
// arguments and saying, in its kRules, what a display that queues its calls (the main
// window's queue, console/DisplayQueue.h) may do with it. The display interface
// (protocol/Display.h) takes them through one entry point, IDisplay::Handle.
//
// Adding a display call takes three places:
//   1. its struct here, and its place in DisplayCall;
//   2. its apply function in the main window's batch (console/ui/DisplayBatch.h and .cpp);
//   3. its recorded line in the recording display (protocol/RecordingDisplay.h and .cpp).
// A display without an apply or a record for a kind does not compile. The engine's
// callers may use a named helper of IDisplay, a thin inline line beside Handle.
//
// The structs are plain values; no wxWidgets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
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

// The lists whose rows a queueing display carries apart from the other calls of a batch
// (the RTU-data and alarm lists, with their row limits, and the query list), in the order
// in which a batch appends them, after all its other calls. The device list's rows travel
// with the calls.
inline constexpr std::array<ReportList, 3> kBatchedLists{ReportList::ReturnData, ReportList::Alarm,
                                                         ReportList::Query};

// The place of `list` in kBatchedLists, or -1.
constexpr int BatchedListIndex(ReportList list)
{
    for (size_t i = 0; i < kBatchedLists.size(); ++i)
        if (kBatchedLists[i] == list)
            return static_cast<int>(i);
    return -1;
}

// How many rows each batched list had been handed when a call was made: what the row
// counters it shows count.
using RowsBefore = std::array<uint64_t, kBatchedLists.size()>;

// What a queue may do with a call.
struct QueueRules {
    // Counts against the queue's budget of bytes, and is dropped (and counted) beyond it.
    bool budgeted = false;
    // Only the last one waiting shows: a later call takes the waiting one's place.
    bool lastOnly = false;
    // Writes to the device list, the combo boxes or the counters: a refresh made after it
    // is not merged into one made before it.
    bool onDevices = false;
};

// Estimated bytes a text or row holds in a queue.
size_t QueuedBytes(const std::string& text);
size_t QueuedBytes(const std::vector<std::string>& row);

// AddLog: one line in the main log (the main window keeps it in its own log buffer, not
// in its queue).
struct LogCall {
    std::string text;
    static constexpr QueueRules kRules{.budgeted = true};
    size_t Bytes() const { return QueuedBytes(text); }
};

// AddQueryLog, AppendUpgradeLog, AppendConfigLog: a line for a dialog's log.
struct QueryLogCall {
    std::string text;
    static constexpr QueueRules kRules{.budgeted = true};
    size_t Bytes() const { return QueuedBytes(text); }
};
struct UpgradeLogCall {
    std::string text;
    static constexpr QueueRules kRules{.budgeted = true};
    size_t Bytes() const { return QueuedBytes(text); }
};
struct ConfigLogCall {
    std::string text;
    unsigned opening = 0;   // the remote-configuration dialog's opening it is aimed at (set by the window)
    static constexpr QueueRules kRules{.budgeted = true};
    size_t Bytes() const { return QueuedBytes(text); }
};

// SetQueryCounterText (the query dialog's counter edit), SetUpgradeVersionText (the
// upgrade dialog's version edit).
struct QueryCounterCall {
    std::string text;
    static constexpr QueueRules kRules{.lastOnly = true};
};
struct UpgradeVersionCall {
    std::string text;
    static constexpr QueueRules kRules{.lastOnly = true};
};

// AppendListRow: a row (one text per column) at the end of `list`. When `clearAtRows` > 0
// and the list holds that many rows or more, all its rows are deleted first. The rules are
// those of a row for the device list: the batched lists' rows travel apart.
struct ListRowCall {
    ReportList list = ReportList::Devices;
    std::vector<std::string> row;
    int clearAtRows = 0;
    static constexpr QueueRules kRules{.budgeted = true, .onDevices = true};
    size_t Bytes() const { return QueuedBytes(row); }
};

// SetAllDeviceStates: `stateText` into column 4 of every row of the device list (the
// off-line text). UpdateDeviceRow: the first row whose column 0 equals row[0] gets
// columns 1.. from row[1..], else the row is appended; `row` has 5 texts (ID, login time,
// refresh time, name, state).
struct AllDeviceStatesCall {
    std::string stateText;
    static constexpr QueueRules kRules{.onDevices = true};
};
struct DeviceRowCall {
    std::vector<std::string> row;
    static constexpr QueueRules kRules{.budgeted = true, .onDevices = true};
    size_t Bytes() const { return QueuedBytes(row); }
};

// UpdateConfigDeviceList, UpdateRelayDeviceList: adds or removes the ID in the device
// combo box of the transparent-data page / the relay page. ClearDeviceCombos: empties both.
struct ConfigComboCall {
    std::string idText;
    DeviceListOp op = DeviceListOp::Add;
    static constexpr QueueRules kRules{.onDevices = true};
};
struct RelayComboCall {
    std::string idText;
    DeviceListOp op = DeviceListOp::Add;
    static constexpr QueueRules kRules{.onDevices = true};
};
struct ClearCombosCall {
    static constexpr QueueRules kRules{.onDevices = true};
};

// ShowServiceCounters: "%d" of the device list's row count, of `onlineCount`, of the RTU
// data list's and of the alarm list's row counts into the four counter edits.
// SetOnlineCount: the on-line count alone (a service stop writes 0).
struct ServiceCountersCall {
    int onlineCount = 0;
    RowsBefore rowsBefore{};   // set by a queue
    static constexpr QueueRules kRules{.onDevices = true};
};
struct OnlineCountCall {
    int onlineCount = 0;
    static constexpr QueueRules kRules{.onDevices = true};
};

// RefreshDevices: the device-table refresh as one call. What it shows is what its calls
// one by one show (ForEachRefreshCall): SetAllDeviceStates, then per step UpdateDeviceRow
// or both combo-box calls, then ShowServiceCounters. A refresh made while another one
// waits in a queue, with no call on the devices between them, is merged into the waiting
// one: each device keeps one row.
struct RefreshCall {
    DeviceRefresh refresh;
    RowsBefore rowsBefore{};   // set by a queue
    static constexpr QueueRules kRules{.onDevices = true};
    // Takes in a refresh made after this one: what the two leave one after the other.
    void Merge(RefreshCall&& later);
};

using DisplayCall = std::variant<LogCall, QueryLogCall, UpgradeLogCall, ConfigLogCall, QueryCounterCall,
                                 UpgradeVersionCall, ListRowCall, AllDeviceStatesCall, DeviceRowCall,
                                 ConfigComboCall, RelayComboCall, ClearCombosCall, ServiceCountersCall,
                                 OnlineCountCall, RefreshCall>;

// The calls of a refresh one by one, in their order, to `show` (a display that does not
// take a refresh whole).
template <class Take>
void ForEachRefreshCall(DeviceRefresh refresh, Take&& show)
{
    show(AllDeviceStatesCall{std::move(refresh.stateText)});
    for (auto& step : refresh.steps) {
        if (!step.row.empty()) {
            show(DeviceRowCall{std::move(step.row)});
        } else {
            show(ConfigComboCall{step.comboId, step.comboOp});
            show(RelayComboCall{std::move(step.comboId), step.comboOp});
        }
    }
    show(ServiceCountersCall{refresh.onlineCount});
}

} // namespace protocol

// The display calls as the main window's queue carries them: one small struct for each call
// of the display interface (protocol/Display.h), holding its arguments and saying, in its
// kRules, what the queue may do with it. The UI side carries each kind out with an apply
// function of its own (console/ui/DisplayBatch.cpp); a kind without one does not compile.
//
// Adding a display call: its struct here, in QueuedCall; its apply function in DisplayBatch;
// the window's override of the interface call hands the struct to the queue.
//
// No wxWidgets. The structs are plain values; the queue hands them over under its lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "protocol/Display.h"

namespace console {

// The lists whose rows travel apart from the other calls of a batch (the RTU-data and
// alarm lists, with their row limits, and the query list), in the order in which a batch
// appends them, after all its other calls. The device list's rows travel with the calls.
inline constexpr std::array<protocol::ReportList, 3> kBatchedLists{
    protocol::ReportList::ReturnData, protocol::ReportList::Alarm, protocol::ReportList::Query};

// The place of `list` in kBatchedLists, or -1.
constexpr int BatchedListIndex(protocol::ReportList list)
{
    for (size_t i = 0; i < kBatchedLists.size(); ++i)
        if (kBatchedLists[i] == list)
            return static_cast<int>(i);
    return -1;
}

// How many rows each batched list had been handed when a call was made: what the row
// counters it shows count.
using RowsBefore = std::array<uint64_t, kBatchedLists.size()>;

// What the queue may do with a call.
struct QueueRules {
    // Counts against the queue's budget of bytes, and is dropped (and counted) beyond it.
    bool budgeted = false;
    // Only the last one waiting shows: a later call takes the waiting one's place.
    bool lastOnly = false;
    // Writes to the device list, the combo boxes or the counters: a refresh made after it
    // is not merged into one made before it.
    bool onDevices = false;
};

// Estimated bytes a text or row holds in the queue.
size_t QueuedBytes(const std::string& text);
size_t QueuedBytes(const std::vector<std::string>& row);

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
    unsigned opening = 0;   // the remote-configuration dialog's opening it is aimed at
    static constexpr QueueRules kRules{.budgeted = true};
    size_t Bytes() const { return QueuedBytes(text); }
};

// SetQueryCounterText, SetUpgradeVersionText.
struct QueryCounterCall {
    std::string text;
    static constexpr QueueRules kRules{.lastOnly = true};
};
struct UpgradeVersionCall {
    std::string text;
    static constexpr QueueRules kRules{.lastOnly = true};
};

// AppendListRow on the device list.
struct DeviceListRowCall {
    std::vector<std::string> row;
    int clearAtRows = 0;
    static constexpr QueueRules kRules{.budgeted = true, .onDevices = true};
    size_t Bytes() const { return QueuedBytes(row); }
};

// SetAllDeviceStates, UpdateDeviceRow.
struct AllDeviceStatesCall {
    std::string stateText;
    static constexpr QueueRules kRules{.onDevices = true};
};
struct DeviceRowCall {
    std::vector<std::string> row;
    static constexpr QueueRules kRules{.budgeted = true, .onDevices = true};
    size_t Bytes() const { return QueuedBytes(row); }
};

// UpdateConfigDeviceList, UpdateRelayDeviceList, ClearDeviceCombos.
struct ConfigComboCall {
    std::string idText;
    protocol::DeviceListOp op = protocol::DeviceListOp::Add;
    static constexpr QueueRules kRules{.onDevices = true};
};
struct RelayComboCall {
    std::string idText;
    protocol::DeviceListOp op = protocol::DeviceListOp::Add;
    static constexpr QueueRules kRules{.onDevices = true};
};
struct ClearCombosCall {
    static constexpr QueueRules kRules{.onDevices = true};
};

// ShowServiceCounters, SetOnlineCount.
struct ServiceCountersCall {
    int onlineCount = 0;
    RowsBefore rowsBefore{};   // set by the queue
    static constexpr QueueRules kRules{.onDevices = true};
};
struct OnlineCountCall {
    int onlineCount = 0;
    static constexpr QueueRules kRules{.onDevices = true};
};

// RefreshDevices. A refresh made while another one waits, with no call on the devices
// between them, is merged into the waiting one: each device keeps one row.
struct RefreshCall {
    protocol::DeviceRefresh refresh;
    RowsBefore rowsBefore{};   // set by the queue
    static constexpr QueueRules kRules{.onDevices = true};
    // Takes in a refresh made after this one: what the two leave one after the other.
    void Merge(RefreshCall&& later);
};

using QueuedCall = std::variant<QueryLogCall, UpgradeLogCall, ConfigLogCall, QueryCounterCall, UpgradeVersionCall,
                                DeviceListRowCall, AllDeviceStatesCall, DeviceRowCall, ConfigComboCall,
                                RelayComboCall, ClearCombosCall, ServiceCountersCall, OnlineCountCall, RefreshCall>;

} // namespace console

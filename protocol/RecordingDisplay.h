// A display for tests and the headless harness: records every call as one line of text
// and keeps a small model of the lists, combo boxes and counters, with the same row-limit
// and find-by-ID rules as the windows and the combo boxes' own model (DeviceComboList).
// Thread safe.
//
// Line forms (texts converted from GBK to UTF-8; CR, LF, TAB, '|' and '\' escaped):
//   AddLog|<text>            AddQueryLog|<text>        AppendUpgradeLog|<text>
//   AppendConfigLog|<text>   SetQueryCounterText|<t>   SetUpgradeVersionText|<t>
//   AppendListRow|<list>|<limit>|<col0>|<col1>|...   (list: Devices ReturnData Query Alarm)
//   SetAllDeviceStates|<text>   UpdateDeviceRow|<col0>|...|<col4>
//   UpdateConfigDeviceList|<id>|<1|2>   UpdateRelayDeviceList|<id>|<1|2>
//   ClearDeviceCombos   ShowServiceCounters|<online>   SetOnlineCount|<online>
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/DeviceComboList.h"
#include "protocol/Display.h"
#include "protocol/DisplayCalls.h"

namespace protocol {

class RecordingDisplay : public IDisplay {
public:
    // Called with every line as it is recorded (outside the lock), e.g. to print it.
    using LineSink = std::function<void(const std::string&)>;
    explicit RecordingDisplay(LineSink sink = {});

    // Records the call's line and keeps the model (a refresh as its calls one by one).
    void Handle(DisplayCall call) override;

    // Every recorded line, in order.
    std::vector<std::string> Lines() const;
    // Lines that start with `prefix` (e.g. "AddLog|").
    std::vector<std::string> LinesStartingWith(const std::string& prefix) const;
    void ClearLines();

    // The model, as the windows would show it (texts as given, GBK).
    std::vector<std::vector<std::string>> Rows(ReportList list) const;
    // The entries of the two device combo boxes, in their order.
    std::vector<std::string> ConfigCombo() const;
    std::vector<std::string> RelayCombo() const;
    // The four counter texts: device rows, on-line, RTU data rows, alarm rows.
    std::vector<std::string> Counters() const;
    std::string QueryCounterText() const;
    std::string UpgradeVersionText() const;

    // One text as the lines show it (GBK -> UTF-8, escapes).
    static std::string Escape(const std::string& gbk);

private:
    void AddLine(std::string line);
    std::vector<std::vector<std::string>>& ListOf(ReportList list);

    // One recorded line, and the model's change, per kind of call.
    void Record(LogCall& call);
    void Record(QueryLogCall& call);
    void Record(UpgradeLogCall& call);
    void Record(ConfigLogCall& call);
    void Record(QueryCounterCall& call);
    void Record(UpgradeVersionCall& call);
    void Record(ListRowCall& call);
    void Record(AllDeviceStatesCall& call);
    void Record(DeviceRowCall& call);
    void Record(ConfigComboCall& call);
    void Record(RelayComboCall& call);
    void Record(ClearCombosCall& call);
    void Record(ServiceCountersCall& call);
    void Record(OnlineCountCall& call);
    void Record(RefreshCall& call);

    LineSink sink_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::vector<std::string>> lists_[4];
    DeviceComboList configCombo_;
    DeviceComboList relayCombo_;
    std::vector<std::string> counters_{"", "", "", ""};
    std::string queryCounter_;
    std::string upgradeVersion_;
};

} // namespace protocol

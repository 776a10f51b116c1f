#include "protocol/RecordingDisplay.h"

#include <algorithm>
#include <variant>

#include "protocol/Text.h"

namespace protocol {

namespace {

const char* ListName(ReportList list)
{
    switch (list) {
    case ReportList::Devices: return "Devices";
    case ReportList::ReturnData: return "ReturnData";
    case ReportList::Query: return "Query";
    case ReportList::Alarm: return "Alarm";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

// Every column brings its own leading separator, so an empty row adds nothing. The columns a and
// b|c give |a|b\|c.
std::string JoinRow(const std::vector<std::string>& row)
{
    std::string out;
    for (const auto& col : row)
        out += "|" + RecordingDisplay::Escape(col);
    return out;
}

} // namespace

RecordingDisplay::RecordingDisplay(LineSink sink) : sink_(std::move(sink)) {}

// The conversion must come first: the second byte of a GBK character can equal a backslash or a
// bar, and escaping the raw bytes would split such characters. In UTF-8 those values occur only as
// the characters themselves. Doubling the backslash keeps an escape distinct from the same
// characters in the text.
std::string RecordingDisplay::Escape(const std::string& gbk)
{
    const std::string utf8 = GbkToUtf8(gbk);
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '|': out += "\\|"; break;
        case '\\': out += "\\\\"; break;
        default: out += c; break;
        }
    }
    return out;
}

void RecordingDisplay::AddLine(std::string line)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        lines_.push_back(line);
    }
    if (sink_)
        sink_(line);
}

// Hands out a reference into shared state, so the caller must hold mutex_ for as long as it uses
// it.
std::vector<std::vector<std::string>>& RecordingDisplay::ListOf(ReportList list)
{
    return lists_[static_cast<int>(list)];
}

void RecordingDisplay::Handle(DisplayCall call)
{
    std::visit([this](auto& c) { Record(c); }, call);
}

void RecordingDisplay::Record(LogCall& call) { AddLine("AddLog|" + Escape(call.text)); }
void RecordingDisplay::Record(QueryLogCall& call) { AddLine("AddQueryLog|" + Escape(call.text)); }
void RecordingDisplay::Record(UpgradeLogCall& call) { AddLine("AppendUpgradeLog|" + Escape(call.text)); }
void RecordingDisplay::Record(ConfigLogCall& call) { AddLine("AppendConfigLog|" + Escape(call.text)); }

void RecordingDisplay::Record(QueryCounterCall& call)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        queryCounter_ = call.text;
    }
    AddLine("SetQueryCounterText|" + Escape(call.text));
}

void RecordingDisplay::Record(UpgradeVersionCall& call)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        upgradeVersion_ = call.text;
    }
    AddLine("SetUpgradeVersionText|" + Escape(call.text));
}

void RecordingDisplay::Record(ListRowCall& call)
{
    std::string line = std::string("AppendListRow|") + ListName(call.list) + "|" + std::to_string(call.clearAtRows) +
                       JoinRow(call.row);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        auto& rows = ListOf(call.list);
        if (call.clearAtRows > 0 && static_cast<int>(rows.size()) >= call.clearAtRows)
            rows.clear();
        rows.push_back(std::move(call.row));
    }
    AddLine(std::move(line));
}

void RecordingDisplay::Record(AllDeviceStatesCall& call)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (auto& row : ListOf(ReportList::Devices)) {
            if (row.size() < 5)
                row.resize(5);
            row[4] = call.stateText;
        }
    }
    AddLine("SetAllDeviceStates|" + Escape(call.stateText));
}

void RecordingDisplay::Record(DeviceRowCall& call)
{
    auto& row = call.row;
    std::string line = "UpdateDeviceRow" + JoinRow(row);
    if (!row.empty()) {
        std::lock_guard<std::mutex> guard(mutex_);
        auto& rows = ListOf(ReportList::Devices);
        auto it = std::find_if(rows.begin(), rows.end(),
                               [&](const auto& r) { return !r.empty() && r[0] == row[0]; });
        if (it == rows.end()) {
            rows.push_back(std::move(row));
        } else {
            if (it->size() < row.size())
                it->resize(row.size());
            for (size_t c = 1; c < row.size(); ++c)
                (*it)[c] = row[c];
        }
    }
    AddLine(std::move(line));
}

void RecordingDisplay::Record(ConfigComboCall& call)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        configCombo_.Apply(call.idText, call.op);
    }
    AddLine("UpdateConfigDeviceList|" + Escape(call.idText) + "|" + std::to_string(static_cast<int>(call.op)));
}

void RecordingDisplay::Record(RelayComboCall& call)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        relayCombo_.Apply(call.idText, call.op);
    }
    AddLine("UpdateRelayDeviceList|" + Escape(call.idText) + "|" + std::to_string(static_cast<int>(call.op)));
}

void RecordingDisplay::Record(ClearCombosCall&)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        configCombo_.Clear();
        relayCombo_.Clear();
    }
    AddLine("ClearDeviceCombos");
}

void RecordingDisplay::Record(ServiceCountersCall& call)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        counters_ = {std::to_string(lists_[static_cast<int>(ReportList::Devices)].size()),
                     std::to_string(call.onlineCount),
                     std::to_string(lists_[static_cast<int>(ReportList::ReturnData)].size()),
                     std::to_string(lists_[static_cast<int>(ReportList::Alarm)].size())};
    }
    AddLine("ShowServiceCounters|" + std::to_string(call.onlineCount));
}

void RecordingDisplay::Record(OnlineCountCall& call)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        counters_[1] = std::to_string(call.onlineCount);
    }
    AddLine("SetOnlineCount|" + std::to_string(call.onlineCount));
}

// A refresh is recorded as its calls one by one.
void RecordingDisplay::Record(RefreshCall& call)
{
    ForEachRefreshCall(std::move(call.refresh), [this](auto&& c) { Record(c); });
}

std::vector<std::string> RecordingDisplay::Lines() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return lines_;
}

std::vector<std::string> RecordingDisplay::LinesStartingWith(const std::string& prefix) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<std::string> out;
    for (const auto& l : lines_)
        if (l.compare(0, prefix.size(), prefix) == 0)
            out.push_back(l);
    return out;
}

// Drops only the recorded lines; lists, combos, counters and texts stay, so a later check can look
// at new lines against the state built so far.
void RecordingDisplay::ClearLines()
{
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.clear();
}

std::vector<std::vector<std::string>> RecordingDisplay::Rows(ReportList list) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return lists_[static_cast<int>(list)];
}

std::vector<std::string> RecordingDisplay::ConfigCombo() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return configCombo_.Entries();
}

std::vector<std::string> RecordingDisplay::RelayCombo() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return relayCombo_.Entries();
}

std::vector<std::string> RecordingDisplay::Counters() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return counters_;
}

std::string RecordingDisplay::QueryCounterText() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return queryCounter_;
}

std::string RecordingDisplay::UpgradeVersionText() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return upgradeVersion_;
}

} // namespace protocol

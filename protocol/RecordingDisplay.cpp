/*
 * Implements the display as a recorder: each update becomes one text line, and the lists, combos,
 * counters and texts are mirrored in memory for reading back. An update changes the mirrored state
 * under mutex_, releases it, and then calls Record, which stores the line and passes it to the
 * sink. The getters return copies taken under the same mutex, so they can be used while another
 * thread updates.
 */
#include "protocol/RecordingDisplay.h"

#include <algorithm>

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

void RecordingDisplay::Record(std::string line)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        lines_.push_back(line);
    }
    // The sink is called without the mutex, so it may read this object back without a deadlock. In
    // return, lines from several threads can reach the sink in another order than they are stored.
    if (sink_)
        sink_(line);
}

// Hands out a reference into shared state, so the caller must hold mutex_ for as long as it uses
// it.
std::vector<std::vector<std::string>>& RecordingDisplay::ListOf(ReportList list)
{
    return lists_[static_cast<int>(list)];
}

// The four log calls leave only their line; no other state is kept for them.
void RecordingDisplay::AddLog(std::string text) { Record("AddLog|" + Escape(text)); }
void RecordingDisplay::AddQueryLog(std::string text) { Record("AddQueryLog|" + Escape(text)); }
void RecordingDisplay::AppendUpgradeLog(std::string text) { Record("AppendUpgradeLog|" + Escape(text)); }
void RecordingDisplay::AppendConfigLog(std::string text) { Record("AppendConfigLog|" + Escape(text)); }

void RecordingDisplay::SetQueryCounterText(std::string text)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        queryCounter_ = text;
    }
    Record("SetQueryCounterText|" + Escape(text));
}

void RecordingDisplay::SetUpgradeVersionText(std::string text)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        upgradeVersion_ = text;
    }
    Record("SetUpgradeVersionText|" + Escape(text));
}

void RecordingDisplay::AppendListRow(ReportList list, std::vector<std::string> row, int clearAtRows)
{
    // Built before the row is moved into the list, since the row is no longer usable afterwards.
    std::string line = std::string("AppendListRow|") + ListName(list) + "|" +
                       std::to_string(clearAtRows) + JoinRow(row);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        auto& rows = ListOf(list);
        // The limit is tested before the new row goes in. With a limit of 3, the fourth row clears
        // the list and is then its only row. A limit of 0 or less never clears.
        if (clearAtRows > 0 && static_cast<int>(rows.size()) >= clearAtRows)
            rows.clear();
        rows.push_back(std::move(row));
    }
    Record(std::move(line));
}

void RecordingDisplay::SetAllDeviceStates(std::string stateText)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (auto& row : ListOf(ReportList::Devices)) {
            // The state is the fifth column; shorter rows are padded with empty columns so that
            // index 4 exists.
            if (row.size() < 5)
                row.resize(5);
            row[4] = stateText;
        }
    }
    Record("SetAllDeviceStates|" + Escape(stateText));
}

void RecordingDisplay::UpdateDeviceRow(std::vector<std::string> row)
{
    std::string line = "UpdateDeviceRow" + JoinRow(row);
    // Without a first column there is no key to match, so an empty row is recorded but changes no
    // list.
    if (!row.empty()) {
        std::lock_guard<std::mutex> guard(mutex_);
        auto& rows = ListOf(ReportList::Devices);
        // The first column is the key, and the first row that carries it is updated; an unknown
        // key adds a new row.
        auto it = std::find_if(rows.begin(), rows.end(),
                               [&](const auto& r) { return !r.empty() && r[0] == row[0]; });
        if (it == rows.end()) {
            rows.push_back(std::move(row));
        } else {
            // Grown first so that the writes below stay in range. A shorter update leaves the
            // remaining columns alone: a stored row id, a, b, c updated with id, x becomes id, x,
            // b, c.
            if (it->size() < row.size())
                it->resize(row.size());
            for (size_t c = 1; c < row.size(); ++c)
                (*it)[c] = row[c];
        }
    }
    Record(std::move(line));
}

void RecordingDisplay::UpdateConfigDeviceList(std::string idText, DeviceListOp op)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        configCombo_.Apply(idText, op);
    }
    // The operation is written as its number, so renumbering DeviceListOp would change the
    // recorded lines.
    Record("UpdateConfigDeviceList|" + Escape(idText) + "|" + std::to_string(static_cast<int>(op)));
}

void RecordingDisplay::UpdateRelayDeviceList(std::string idText, DeviceListOp op)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        relayCombo_.Apply(idText, op);
    }
    Record("UpdateRelayDeviceList|" + Escape(idText) + "|" + std::to_string(static_cast<int>(op)));
}

void RecordingDisplay::ClearDeviceCombos()
{
    {
        // One lock covers both combos, so no other update can come between the two clears.
        std::lock_guard<std::mutex> guard(mutex_);
        configCombo_.Clear();
        relayCombo_.Clear();
    }
    Record("ClearDeviceCombos");
}

void RecordingDisplay::ShowServiceCounters(int onlineCount)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // The order is device rows, on-line count, returned-data rows, alarm rows. Three of them
        // come from the mirrored lists at this moment and do not follow later changes; the line
        // records only the count passed in.
        counters_ = {std::to_string(lists_[static_cast<int>(ReportList::Devices)].size()),
                     std::to_string(onlineCount),
                     std::to_string(lists_[static_cast<int>(ReportList::ReturnData)].size()),
                     std::to_string(lists_[static_cast<int>(ReportList::Alarm)].size())};
    }
    Record("ShowServiceCounters|" + std::to_string(onlineCount));
}

void RecordingDisplay::SetOnlineCount(int onlineCount)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Replaces the same slot that ShowServiceCounters fills, leaving the other three as they
        // were last computed.
        counters_[1] = std::to_string(onlineCount);
    }
    Record("SetOnlineCount|" + std::to_string(onlineCount));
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

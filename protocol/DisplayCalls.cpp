#include "protocol/DisplayCalls.h"

#include <unordered_map>

namespace protocol {

size_t QueuedBytes(const std::string& text)
{
    return sizeof(std::string) + (text.size() > 15 ? text.size() + 1 : 0);
}

size_t QueuedBytes(const std::vector<std::string>& row)
{
    size_t n = sizeof(row) + 16;
    for (const auto& text : row)
        n += QueuedBytes(text);
    return n;
}

void RefreshCall::Merge(RefreshCall&& later)
{
    DeviceRefresh& into = refresh;
    DeviceRefresh& next = later.refresh;
    // The later refresh writes its off-line text over every row, the earlier one's too.
    std::unordered_map<std::string, size_t> rowOf;
    for (size_t i = 0; i < into.steps.size(); ++i) {
        auto& row = into.steps[i].row;
        if (row.empty())
            continue;
        if (row.size() < 5)
            row.resize(5);
        row[4] = next.stateText;
        rowOf.emplace(row[0], i);
    }
    for (auto& step : next.steps) {
        if (!step.row.empty()) {
            const auto it = rowOf.find(step.row[0]);
            if (it != rowOf.end()) {
                into.steps[it->second].row = std::move(step.row);
                continue;
            }
            rowOf.emplace(step.row[0], into.steps.size());
        }
        into.steps.push_back(std::move(step));
    }
    into.stateText = std::move(next.stateText);
    into.onlineCount = next.onlineCount;
    // The counters show the rows as they were at the later call.
    rowsBefore = later.rowsBefore;
}

} // namespace protocol

#include "console/DisplayQueue.h"

#include <algorithm>
#include <unordered_map>

namespace console {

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

// ---- PendingRows ----------------------------------------------------------------------

long PendingRows::Push(std::vector<std::string> texts, int limit)
{
    ++pushed_;
    if (limit <= 0)
        droppable_ = false;
    largestLimit_ = std::max(largestLimit_, limit);
    long bytes = static_cast<long>(QueuedBytes(texts));
    kept_.push_back({std::move(texts), limit});
    // Every run of (largest limit + 1) rows that all have a limit holds a clear: a row
    // with that many such rows behind it is deleted before the batch is painted.
    while (droppable_ && kept_.size() > static_cast<size_t>(largestLimit_) + 1) {
        const Row& oldest = kept_.front();
        if (!letGo_.empty() && letGo_.back().first == oldest.limit)
            ++letGo_.back().second;
        else
            letGo_.emplace_back(oldest.limit, 1);
        ++letGoRows_;
        bytes -= static_cast<long>(QueuedBytes(oldest.texts));
        kept_.pop_front();
    }
    return bytes;
}

template <class Visit>
int PendingRows::Walk(int count, uint64_t rows, Visit visit) const
{
    uint64_t index = 0;
    const auto step = [&](int limit) {
        const bool clear = limit > 0 && count >= limit;
        if (clear)
            count = 0;
        ++count;
        visit(index, clear);
        ++index;
    };
    for (const auto& run : letGo_)
        for (uint64_t i = 0; i < run.second && index < rows; ++i)
            step(run.first);
    for (size_t i = 0; i < kept_.size() && index < rows; ++i)
        step(kept_[i].limit);
    return count;
}

int PendingRows::CountAfter(int startCount, uint64_t rows) const
{
    return Walk(startCount, rows, [](uint64_t, bool) {});
}

PendingRows::Outcome PendingRows::Settle(int startCount) const
{
    Outcome out;
    uint64_t lastClear = 0;
    Walk(startCount, pushed_, [&](uint64_t index, bool clear) {
        if (clear) {
            out.cleared = true;
            lastClear = index;
        }
    });
    // Rows before the last clear never show; they are among the let-go rows or the
    // oldest kept ones.
    out.firstShown = lastClear > letGoRows_ ? static_cast<size_t>(lastClear - letGoRows_) : 0;
    return out;
}

// ---- DisplayQueue ---------------------------------------------------------------------

int DisplayQueue::RowsIndex(protocol::ReportList list)
{
    switch (list) {
    case protocol::ReportList::ReturnData: return 0;
    case protocol::ReportList::Alarm: return 1;
    case protocol::ReportList::Query: return 2;
    case protocol::ReportList::Devices: return -1;
    }
    return -1;
}

bool DisplayQueue::Batch::Empty() const
{
    return calls.empty() && dropped == 0 && rows[0].Empty() && rows[1].Empty() && rows[2].Empty();
}

bool DisplayQueue::Woken()
{
    if (wakePending_)
        return false;
    wakePending_ = true;
    return true;
}

void DisplayQueue::MergeRefresh(protocol::DeviceRefresh& into, protocol::DeviceRefresh&& next)
{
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
}

bool DisplayQueue::Push(QueuedCall call)
{
    using Kind = QueuedCall::Kind;
    std::lock_guard<std::mutex> guard(lock_);
    auto& calls = batch_.calls;
    const long at = static_cast<long>(calls.size());
    switch (call.kind) {
    case Kind::QueryCounter:
    case Kind::UpgradeVersion: {
        // Only the last text shows.
        long& slot = call.kind == Kind::QueryCounter ? queryCounterAt_ : upgradeVersionAt_;
        if (slot >= 0) {
            calls[static_cast<size_t>(slot)].text = std::move(call.text);
            return Woken();
        }
        slot = at;
        break;
    }
    case Kind::Refresh:
    case Kind::ServiceCounters:
        for (int i = 0; i < 3; ++i)
            call.rowsBefore[i] = batch_.rows[i].Pushed();
        if (call.kind == Kind::Refresh && call.refresh && lastDeviceCall_ >= 0 &&
            calls[static_cast<size_t>(lastDeviceCall_)].kind == Kind::Refresh) {
            QueuedCall& waiting = calls[static_cast<size_t>(lastDeviceCall_)];
            MergeRefresh(*waiting.refresh, std::move(*call.refresh));
            std::copy(std::begin(call.rowsBefore), std::end(call.rowsBefore), std::begin(waiting.rowsBefore));
            return Woken();
        }
        lastDeviceCall_ = at;
        break;
    case Kind::AllDeviceStates:
    case Kind::ConfigCombo:
    case Kind::RelayCombo:
    case Kind::ClearCombos:
    case Kind::OnlineCount:
        lastDeviceCall_ = at;
        break;
    case Kind::DeviceRow:
    case Kind::DeviceListRow:
        lastDeviceCall_ = at;
        [[fallthrough]];
    case Kind::QueryLog:
    case Kind::UpgradeLog:
    case Kind::ConfigLog: {
        const size_t bytes = QueuedBytes(call.text) + QueuedBytes(call.row) + sizeof(QueuedCall);
        if (bytes_ + bytes > budget_) {
            ++batch_.dropped;
            if (lastDeviceCall_ == at)
                lastDeviceCall_ = -1;   // nothing was queued there: the next refresh may not merge
            return Woken();
        }
        bytes_ += bytes;
        break;
    }
    }
    calls.push_back(std::move(call));
    return Woken();
}

bool DisplayQueue::PushRow(protocol::ReportList list, std::vector<std::string> row, int clearAtRows)
{
    const int index = RowsIndex(list);
    if (index < 0) {
        QueuedCall call;
        call.kind = QueuedCall::Kind::DeviceListRow;
        call.row = std::move(row);
        call.number = clearAtRows;
        return Push(std::move(call));
    }
    std::lock_guard<std::mutex> guard(lock_);
    PendingRows& rows = batch_.rows[index];
    // Rows that no limit bounds (the query list) count against the budget.
    if (clearAtRows <= 0 || !rows.Droppable()) {
        const size_t bytes = QueuedBytes(row);
        if (bytes_ + bytes > budget_) {
            ++batch_.dropped;
            return Woken();
        }
        bytes_ += bytes;
        rows.Push(std::move(row), clearAtRows);
        return Woken();
    }
    const long delta = rows.Push(std::move(row), clearAtRows);
    rowBytes_ = static_cast<size_t>(static_cast<long>(rowBytes_) + delta);
    return Woken();
}

DisplayQueue::Batch DisplayQueue::Take()
{
    std::lock_guard<std::mutex> guard(lock_);
    Batch out = std::move(batch_);
    batch_ = Batch();
    bytes_ = 0;
    rowBytes_ = 0;
    lastDeviceCall_ = -1;
    queryCounterAt_ = -1;
    upgradeVersionAt_ = -1;
    wakePending_ = false;
    return out;
}

bool DisplayQueue::RowsWaiting() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return !batch_.rows[0].Empty() || !batch_.rows[1].Empty() || !batch_.rows[2].Empty();
}

size_t DisplayQueue::BytesHeld() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return bytes_ + rowBytes_;
}

} // namespace console

#include "console/DisplayQueue.h"

#include <algorithm>
#include <type_traits>

#include "platform/ui/UiThreadCheck.h"

namespace console {
namespace {

// The place of kind T among the alternatives of variant V.
template <class T, class V>
struct KindIndex;
template <class T, class... Ts>
struct KindIndex<T, std::variant<Ts...>> {
    // Runs at compile time: QueryCounterCall gives 3. A T that is not an alternative would read
    // past the end of same, which a constant expression may not do, so it fails to compile.
    static constexpr size_t value = [] {
        constexpr bool same[] = {std::is_same_v<T, Ts>...};
        size_t i = 0;
        while (!same[i])
            ++i;
        return i;
    }();
};

} // namespace

// ---- PendingRows ----------------------------------------------------------------------

long PendingRows::Push(std::vector<std::string> texts, int limit)
{
    ++pushed_;
    // One row without a limit ends the letting go for the rest of the batch, as a clear is then no
    // longer certain.
    if (limit <= 0)
        droppable_ = false;
    largestLimit_ = std::max(largestLimit_, limit);
    // Measured before the move below empties texts.
    long bytes = static_cast<long>(QueuedBytes(texts));
    kept_.push_back({std::move(texts), limit});
    // Every run of (largest limit + 1) rows that all have a limit holds a clear: a row
    // with that many such rows behind it is deleted before the batch is painted.
    while (droppable_ && kept_.size() > static_cast<size_t>(largestLimit_) + 1) {
        const Row& oldest = kept_.front();
        // Let-go limits are stored as runs: limits 3, 3, 5 become (3, 2), (5, 1), so a steady
        // limit costs one entry.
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
        // The test comes before the row is added: from count 2 with limit 3, three rows give 3,
        // then a clear and 1, then 2.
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
        // The flag is needed besides the index, because a clear at row 0 leaves lastClear at 0,
        // just as no clear does.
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

bool DisplayQueue::Batch::Empty() const
{
    // A batch with nothing but drops is not empty, so that their count still reaches the UI.
    return calls.empty() && dropped == 0 &&
           std::all_of(rows.begin(), rows.end(), [](const PendingRows& r) { return r.Empty(); });
}

bool DisplayQueue::Woken()
{
    // Only the first call after a Take asks for a wake; later ones join the batch already
    // announced.
    if (wakePending_)
        return false;
    wakePending_ = true;
    return true;
}

RowsBefore DisplayQueue::RowsHandedIn() const
{
    RowsBefore out{};
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = batch_.rows[i].Pushed();
    return out;
}

void DisplayQueue::ResetSlots()
{
    // -1 means none waiting. Zero would be a valid index, so the constructor needs this as well as
    // Take.
    lastDeviceCall_ = -1;
    lastOnlyAt_.fill(-1);
}

template <class Call>
void DisplayQueue::Queue(Call&& call)
{
    constexpr QueueRules rules = std::decay_t<Call>::kRules;
    auto& calls = batch_.calls;
    const long at = static_cast<long>(calls.size());
    // Stamped before any merge, because Merge takes over the later call's counts.
    if constexpr (requires { call.rowsBefore; })
        call.rowsBefore = RowsHandedIn();
    if constexpr (rules.lastOnly) {
        long& slot = lastOnlyAt_[KindIndex<std::decay_t<Call>, QueuedCall>::value];
        if (slot >= 0) {
            // The new text takes the old one's position in the order of calls, not the end.
            calls[static_cast<size_t>(slot)] = std::move(call);
            return;
        }
        slot = at;
    }
    if constexpr (requires { call.Merge(std::move(call)); }) {
        // Only the last call on the devices is looked at, so any other kind of device call in
        // between prevents the merge.
        if (lastDeviceCall_ >= 0)
            if (auto* waiting = std::get_if<std::decay_t<Call>>(&calls[static_cast<size_t>(lastDeviceCall_)])) {
                waiting->Merge(std::move(call));
                return;
            }
    }
    if constexpr (rules.budgeted) {
        const size_t bytes = call.Bytes() + sizeof(QueuedCall);
        if (bytes_ + bytes > budget_) {
            ++batch_.dropped;
            // Nothing was queued in its place: a later refresh may not merge across it.
            if constexpr (rules.onDevices)
                lastDeviceCall_ = -1;
            return;
        }
        bytes_ += bytes;
    }
    if constexpr (rules.onDevices)
        lastDeviceCall_ = at;
    calls.emplace_back(std::move(call));
}

bool DisplayQueue::Push(QueuedCall call)
{
    std::lock_guard<std::mutex> guard(lock_);
    std::visit([this](auto& c) { Queue(std::move(c)); }, call);
    return Woken();
}

bool DisplayQueue::PushRow(protocol::ReportList list, std::vector<std::string> row, int clearAtRows)
{
    const int index = BatchedListIndex(list);
    if (index < 0)
        return Push(protocol::ListRowCall{list, std::move(row), clearAtRows});
    std::lock_guard<std::mutex> guard(lock_);
    PendingRows& rows = batch_.rows[static_cast<size_t>(index)];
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
    platform::ui::AssertUiThread();
    std::lock_guard<std::mutex> guard(lock_);
    Batch out = std::move(batch_);
    // Moving leaves plain members such as pushed_ and droppable_ at their old values; a fresh
    // Batch resets them.
    batch_ = Batch();
    bytes_ = 0;
    rowBytes_ = 0;
    ResetSlots();
    wakePending_ = false;
    return out;
}

bool DisplayQueue::RowsWaiting() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return !std::all_of(batch_.rows.begin(), batch_.rows.end(), [](const PendingRows& r) { return r.Empty(); });
}

size_t DisplayQueue::BytesHeld() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return bytes_ + rowBytes_;
}

} // namespace console

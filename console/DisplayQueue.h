// The main window's queue of display calls: any thread hands its calls in, the UI thread
// takes everything that is waiting as one batch and applies it in one go.
//
// The queue keeps what a batch must show and nothing the batch would throw away:
//  - Rows for a list with a row limit (the RTU-data and alarm lists) are kept per list.
//    A clear happens within any run of (largest limit + 1) such rows, so rows older than
//    that can never be painted: only their limits are kept (to count them), not their
//    texts. So each such list holds at most (largest limit + 1) rows here.
//  - A device-table refresh is merged into a refresh still waiting, when no other call
//    on the device list or the combo boxes came between: each device keeps one row.
//  - The query counter and the upgrade version are texts of which only the last shows.
//  - Everything else (dialog log lines, query-list rows, single device rows) counts
//    against a budget of bytes; a call beyond it is dropped and counted, and the count is
//    handed to the UI with the next batch.
// So the queue's memory stays bounded and a caller never waits.
//
// What each kind of call allows is its QueueRules (protocol/DisplayCalls.h).
//
// Thread safe. No wxWidgets: the UI side (console/ui/DisplayBatch.h) turns a batch into
// window changes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "protocol/Display.h"
#include "protocol/DisplayCalls.h"

namespace console {

// The queue holds the display calls as they were made.
using QueuedCall = protocol::DisplayCall;
using protocol::BatchedListIndex;
using protocol::kBatchedLists;
using protocol::QueuedBytes;
using protocol::QueueRules;
using protocol::RowsBefore;

// The rows that one list was handed in a batch, oldest first.
class PendingRows {
public:
    struct Row {
        std::vector<std::string> texts;
        int limit = 0;   // clear-at-limit of the call (0: none)
    };

    // Appends a row. Returns the bytes it adds to the queue, minus those of the rows it
    // lets go.
    long Push(std::vector<std::string> texts, int limit);

    // The list's row count after the first `rows` rows of the batch, from `startCount`.
    int CountAfter(int startCount, uint64_t rows) const;

    // What the batch leaves in a list that held `startCount` rows: whether the list is
    // emptied first, and which of Kept() are then appended (from index `firstShown` on).
    struct Outcome {
        bool cleared = false;
        size_t firstShown = 0;
    };
    Outcome Settle(int startCount) const;

    uint64_t Pushed() const { return pushed_; }
    const std::deque<Row>& Kept() const { return kept_; }
    bool Droppable() const { return droppable_; }
    bool Empty() const { return pushed_ == 0; }

private:
    // Walks every row of the batch (let-go rows by their limits) from `count`; calls
    // visit(index, clearedHere) and stops after `rows` rows. Returns the count then.
    template <class Visit>
    int Walk(int count, uint64_t rows, Visit visit) const;

    uint64_t pushed_ = 0;
    std::vector<std::pair<int, uint64_t>> letGo_;   // (limit, rows) of the oldest rows
    uint64_t letGoRows_ = 0;
    std::deque<Row> kept_;
    int largestLimit_ = 0;
    bool droppable_ = true;   // every row so far had a limit
};

class DisplayQueue {
public:
    // The queue's budget for calls that cannot be merged away.
    static constexpr size_t kDefaultBudgetBytes = 32u << 20;
    explicit DisplayQueue(size_t budgetBytes = kDefaultBudgetBytes) : budget_(budgetBytes) { ResetSlots(); }

    struct Batch {
        std::vector<QueuedCall> calls;                      // in the order made
        std::array<PendingRows, kBatchedLists.size()> rows; // by BatchedListIndex
        uint64_t dropped = 0;   // calls dropped at the budget since the last batch
        bool Empty() const;
    };

    // Each returns true when the caller must wake the UI thread (the first call since the
    // last Take). Thread safe; never blocks on the UI thread.
    bool Push(QueuedCall call);
    bool PushRow(protocol::ReportList list, std::vector<std::string> row, int clearAtRows);

    // Everything waiting, as one batch; the queue is empty afterwards. UI thread (checked).
    Batch Take();

    // Bytes held now against the budget (for the tests' and the benchmark's view).
    size_t BytesHeld() const;
    // True when rows for the RTU-data, alarm or query list are waiting.
    bool RowsWaiting() const;

private:
    // With lock_ held.
    template <class Call>
    void Queue(Call&& call);
    bool Woken();
    RowsBefore RowsHandedIn() const;
    void ResetSlots();

    mutable std::mutex lock_;
    Batch batch_;
    size_t bytes_ = 0;          // budgeted bytes in batch_
    size_t rowBytes_ = 0;       // bytes of the per-list rows (bounded by the limits)
    long lastDeviceCall_ = -1;  // index in calls of the last call on the devices
    // By kind (the variant's index): where its one waiting call of a lastOnly kind is.
    std::array<long, std::variant_size_v<QueuedCall>> lastOnlyAt_{};
    bool wakePending_ = false;
    const size_t budget_;
};

} // namespace console

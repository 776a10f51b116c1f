// The main window's display queue without a window: a batch leaves exactly what the calls
// one by one would have left (rows of limited lists, merged refreshes), its memory stays
// bounded, and workers hand calls in while the UI thread takes batches.
#include "console/DisplayQueue.h"

#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "protocol/RecordingDisplay.h"

namespace {

using console::DisplayQueue;
using console::PendingRows;
using protocol::RefreshCall;
using protocol::ReportList;

// The list one by one: clear when the count has reached the call's limit, then append.
struct NaiveList {
    std::vector<std::string> ids;
    void Append(const std::string& id, int limit)
    {
        // The check runs before the append, so a list may hold exactly `limit` rows: with limit
        // 1000 the 1001st row clears the list and stands alone. A limit of 0 never clears.
        if (limit > 0 && static_cast<int>(ids.size()) >= limit)
            ids.clear();
        ids.push_back(id);
    }
};

// What the UI does with a batch's rows: clear if the batch clears, then the shown rows.
std::vector<std::string> Settled(const PendingRows& rows, std::vector<std::string> list)
{
    // Settle needs the count from before the batch, since that decides where the limit falls: 995
    // old rows and 10 new ones at limit 1000 fill up after five, the sixth clears, and five
    // remain.
    const auto outcome = rows.Settle(static_cast<int>(list.size()));
    if (outcome.cleared)
        list.clear();
    for (size_t r = outcome.firstShown; r < rows.Kept().size(); ++r)
        list.push_back(rows.Kept()[r].texts[0]);
    return list;
}

struct RowsCase {
    const char* name;
    int startRows;
    // Runs go one after another into the same PendingRows, so a later limit meets the rows of the
    // earlier runs.
    std::vector<std::pair<int, int>> runs;   // (rows, limit)
};

// "crosses twice" clears at rows 1001 and 2001 and ends with 500. In the RTU case 300 + 1500 =
// 1800 rows stay under 2000; the first row at limit 1000 clears them and 800 stand; 1200 more
// reach 2000, the next clears, leaving 1100; the first of the last five clears again, leaving 5.
const RowsCase kRowsCases[] = {
    {"below the limit", 0, {{999, 1000}}},
    {"exactly the limit", 0, {{1000, 1000}}},
    {"one past the limit", 0, {{1001, 1000}}},
    {"crosses twice", 0, {{2500, 1000}}},
    {"list nearly full", 995, {{10, 1000}}},
    {"list past the limit", 1500, {{3, 1000}}},
    {"the two limits of the RTU data list", 300, {{1500, 2000}, {800, 1000}, {2300, 2000}, {5, 1000}}},
    {"a row without limit stops the letting go", 0, {{1500, 1000}, {1, 0}, {2500, 1000}}},
    {"only rows without limit", 10, {{3000, 0}}},
    {"tiny limit", 0, {{17, 1}, {5, 3}}},
};

TEST(ConsoleDisplayQueue, LimitedRowsOfABatchLeaveWhatTheCallsOneByOneLeave)
{
    for (const auto& c : kRowsCases) {
        SCOPED_TRACE(c.name);
        NaiveList naive;
        // Old rows are named apart from the new "r" rows, so an old row that wrongly survives a
        // clear shows in the comparison.
        for (int i = 0; i < c.startRows; ++i)
            naive.ids.push_back("old" + std::to_string(i));
        const std::vector<std::string> before = naive.ids;

        PendingRows rows;
        std::vector<int> countAfter;   // the naive count after each row
        int n = 0, largest = 0;
        bool allLimited = true;
        for (const auto& [count, limit] : c.runs) {
            for (int i = 0; i < count; ++i, ++n) {
                const std::string id = "r" + std::to_string(n);
                rows.Push({id, "x"}, limit);
                naive.Append(id, limit);
                countAfter.push_back(static_cast<int>(naive.ids.size()));
                largest = std::max(largest, limit);
                allLimited = allLimited && limit > 0;
                // A row without limit cannot clear the list, so from the first one on the number
                // of kept rows has no bound to check. Until then the largest limit seen so far
                // counts, as runs may mix 1000 and 2000.
                if (allLimited) {
                    ASSERT_LE(rows.Kept().size(), static_cast<size_t>(largest) + 1);   // bounded
                }
            }
        }
        EXPECT_EQ(Settled(rows, before), naive.ids);
        EXPECT_EQ(rows.Pushed(), static_cast<uint64_t>(n));
        // Zero rows of the batch leave the starting count, even where that is above the limit, as
        // with 1500 old rows.
        EXPECT_EQ(rows.CountAfter(c.startRows, 0), c.startRows);
        for (int k : {1, n / 3, n / 2, n - 1, n}) {
            // countAfter[k - 1] is the count after k rows; the guard keeps a very short batch,
            // where n / 3 is 0, from indexing before the start.
            if (k > 0) {
                EXPECT_EQ(rows.CountAfter(c.startRows, static_cast<uint64_t>(k)), countAfter[static_cast<size_t>(k - 1)])
                    << "after " << k << " rows";
            }
        }
    }
}

// The state text is the same in every refresh, so the steps and the online count are what a merge
// has to settle.
protocol::DeviceRefresh Refresh(std::vector<protocol::DeviceRefresh::Step> steps, int online)
{
    protocol::DeviceRefresh r;
    r.stateText = "Off";
    r.steps = std::move(steps);
    r.onlineCount = online;
    return r;
}

// A step with a list row and an empty combo id. Cell 0 is the device id by which the merge test
// looks for duplicates, and `refreshed` tells a newer row from an older one.
protocol::DeviceRefresh::Step Row(const std::string& id, const std::string& refreshed)
{
    return {{id, "2024-01-01 00:00:00", refreshed, "1380000", "Online"}, {}, protocol::DeviceListOp::Add};
}

// The mirror of Row: the row is empty, which is how the duplicate check knows to skip this step.
protocol::DeviceRefresh::Step Combo(const std::string& id, protocol::DeviceListOp op) { return {{}, id, op}; }

// Three refreshes: devices come, one leaves, one comes back, one is new.
std::vector<protocol::DeviceRefresh> ThreeRefreshes()
{
    using Op = protocol::DeviceListOp;
    std::vector<protocol::DeviceRefresh> out;
    out.push_back(Refresh({Row("0000000a", "t1"), Combo("0000000a", Op::Add), Row("0000000b", "t1"),
                           Combo("0000000b", Op::Add), Row("0000000c", "t1"), Combo("0000000c", Op::Add)},
                          3));
    out.push_back(Refresh({Row("0000000a", "t2"), Combo("0000000b", Op::Remove), Row("0000000c", "t2"),
                           Row("0000000d", "t2"), Combo("0000000d", Op::Add)},
                          3));
    // Afterwards the newest rows are a and c at t2, b and d at t3. The combo entry of b was
    // removed and added again, so a merge has to respect the order of the two.
    out.push_back(Refresh({Row("0000000b", "t3"), Combo("0000000b", Op::Add), Row("0000000d", "t3")}, 2));
    return out;
}

// Compares the state the displays end in, not the calls they received, as the merged side gets one
// call and the other three.
void ExpectSameModel(const protocol::RecordingDisplay& a, const protocol::RecordingDisplay& b)
{
    EXPECT_EQ(a.Rows(ReportList::Devices), b.Rows(ReportList::Devices));
    EXPECT_EQ(a.ConfigCombo(), b.ConfigCombo());
    EXPECT_EQ(a.RelayCombo(), b.RelayCombo());
    EXPECT_EQ(a.Counters(), b.Counters());
}

TEST(ConsoleDisplayQueue, RefreshesWaitingTogetherMergeIntoOneThatLeavesTheSame)
{
    protocol::RecordingDisplay oneByOne;
    for (auto& r : ThreeRefreshes())
        oneByOne.RefreshDevices(std::move(r));

    DisplayQueue queue;
    bool woken = false;
    for (auto& r : ThreeRefreshes())
        woken |= queue.Push(RefreshCall{std::move(r)});
    EXPECT_TRUE(woken);
    auto batch = queue.Take();
    ASSERT_EQ(batch.calls.size(), 1u);   // merged
    auto* refresh = std::get_if<RefreshCall>(&batch.calls[0]);
    ASSERT_NE(refresh, nullptr);
    EXPECT_EQ(refresh->refresh.onlineCount, 2);
    // Each device keeps one row.
    std::set<std::string> ids;
    for (const auto& s : refresh->refresh.steps)
        if (!s.row.empty()) {
            EXPECT_TRUE(ids.insert(s.row[0]).second) << s.row[0];
        }
    EXPECT_EQ(ids.size(), 4u);
    protocol::RecordingDisplay merged;
    merged.RefreshDevices(std::move(refresh->refresh));
    ExpectSameModel(merged, oneByOne);

    // A call on the combo boxes between two refreshes keeps them apart.
    auto refreshes = ThreeRefreshes();
    queue.Push(RefreshCall{std::move(refreshes[0])});
    queue.Push(protocol::ClearCombosCall{});
    queue.Push(RefreshCall{std::move(refreshes[1])});
    EXPECT_EQ(queue.Take().calls.size(), 3u);
}

TEST(ConsoleDisplayQueue, TheBudgetBoundsWhatCannotBeMergedAndCountsWhatItDrops)
{
    DisplayQueue queue(64 * 1024);
    int wakes = 0;
    for (int i = 0; i < 5000; ++i) {
        wakes += queue.Push(protocol::QueryLogCall{std::string(100, 'q')}) ? 1 : 0;
        wakes += queue.PushRow(ReportList::ReturnData, std::vector<std::string>(33, "cell text of a row"), 1000) ? 1 : 0;
        queue.Push(protocol::QueryCounterCall{std::to_string(i)});
    }
    EXPECT_EQ(wakes, 1);   // one wake until the UI takes the batch
    EXPECT_LE(queue.BytesHeld(), 64u * 1024 + 1001u * 33u * 64u);
    auto batch = queue.Take();
    EXPECT_GT(batch.dropped, 0u);
    EXPECT_LT(batch.calls.size(), 5000u);
    EXPECT_EQ(batch.rows[0].Pushed(), 5000u);
    EXPECT_LE(batch.rows[0].Kept().size(), 1001u);
    // Only the last counter text is kept.
    int counters = 0;
    for (const auto& c : batch.calls)
        if (const auto* counter = std::get_if<protocol::QueryCounterCall>(&c)) {
            ++counters;
            EXPECT_EQ(counter->text, "4999");
        }
    EXPECT_EQ(counters, 1);
    EXPECT_EQ(queue.BytesHeld(), 0u);
    EXPECT_TRUE(queue.Take().Empty());
}

TEST(ConsoleDisplayQueue, WorkersHandInWhileTheUiThreadTakesBatches)
{
    DisplayQueue queue;
    constexpr int kWorkers = 4, kRows = 20000;
    std::atomic<int> running{kWorkers};
    std::atomic<int> wakes{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < kRows; ++i) {
                const ReportList list = w % 2 == 0 ? ReportList::ReturnData : ReportList::Alarm;
                if (queue.PushRow(list, {std::to_string(w) + ":" + std::to_string(i)}, w % 2 == 0 ? 1000 : 2000))
                    ++wakes;
                if (i % 1000 == 0 && queue.Push(protocol::ServiceCountersCall{}))
                    ++wakes;
            }
            --running;
        });
    // The UI thread: batches until the workers are done, keeping each list as the window would.
    std::vector<std::string> lists[2];
    uint64_t pushed[2] = {0, 0};
    int takes = 0;
    for (;;) {
        const bool last = running.load() == 0;
        auto batch = queue.Take();
        ++takes;
        for (int i = 0; i < 2; ++i) {
            pushed[i] += batch.rows[i].Pushed();
            lists[i] = Settled(batch.rows[i], lists[i]);
        }
        if (last)
            break;
        std::this_thread::yield();
    }
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(pushed[0], 2u * kRows);
    EXPECT_EQ(pushed[1], 2u * kRows);
    EXPECT_LE(lists[0].size(), 1000u);
    EXPECT_LE(lists[1].size(), 2000u);
    EXPECT_LE(wakes.load(), takes);
    // A worker's rows keep their order within the list.
    int lastSeen[kWorkers];
    std::fill(std::begin(lastSeen), std::end(lastSeen), -1);
    for (const auto& list : lists)
        for (const auto& id : list) {
            const int w = std::stoi(id.substr(0, id.find(':')));
            const int i = std::stoi(id.substr(id.find(':') + 1));
            EXPECT_GT(i, lastSeen[w]);
            lastSeen[w] = i;
        }
}

TEST(ConsoleDisplayQueue, TakingABatchOffTheUiThreadAborts)
{
    DisplayQueue queue;
    queue.Push(protocol::QueryLogCall{"line"});
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([&] { queue.Take(); }).join(), "DisplayQueue::Take");
    EXPECT_EQ(queue.Take().calls.size(), 1u);
}

} // namespace

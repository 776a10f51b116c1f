// The main window's display calls in batches, for real: a batch leaves in the lists and
// counters exactly what the same calls one by one leave in the recording display (the
// reference model of the engine's tests); refreshes add, update and take devices
// off-line; a worker's calls arrive whole.
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "DialogAccess.h"
#include "MainWindowAccess.h"
#include "WxTestEnvironment.h"
#include "console/ui/CenterCount.h"
#include "console/ui/ConfigDlg.h"
#include "console/ui/DataPages.h"
#include "console/ui/UpdateDlg.h"
#include "console/ui/VeltrimDlg.h"
#include "protocol/RecordingDisplay.h"

using console::CVeltrimDlg;
using consoletest::Access;
using consoletest::Ui;
using protocol::ReportList;

namespace {

class ConsoleDisplayBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("LC_ALL", "en_US.UTF-8", 1);
        ASSERT_TRUE(program_.Open("batch"));
        w = program_.window;
        Access::DrainDisplayCalls(*w);
    }
    void TearDown() override { program_.Close(); }
    // Both displays get the same call.
    template <class F>
    void Both(F call)
    {
        call(static_cast<protocol::IDisplay&>(*w));
        call(static_cast<protocol::IDisplay&>(*reference));
    }
    static std::vector<std::string> Column0(const CReportCtrl* list)
    {
        std::vector<std::string> out;
        for (int r = 0; r < list->GetItemCount(); ++r)
            out.push_back(list->GetItemText(r, 0).utf8_string());
        return out;
    }
    static std::vector<std::string> Column0(const std::vector<std::vector<std::string>>& rows)
    {
        std::vector<std::string> out;
        for (const auto& r : rows)
            out.push_back(r.empty() ? std::string() : r[0]);
        return out;
    }
    std::vector<std::string> Counters() const
    {
        const auto c = TestParts(Ui(w).countPage);
        return {c.deviceCountEdit->GetValue().utf8_string(), c.onlineCountEdit->GetValue().utf8_string(),
                c.returnRecordCountEdit->GetValue().utf8_string(), c.alarmRecordCountEdit->GetValue().utf8_string()};
    }
    // The box's entries as it shows them, in order.
    static std::vector<std::string> Entries(wxComboBox* combo)
    {
        std::vector<std::string> out;
        for (unsigned i = 0; i < combo->GetCount(); ++i)
            out.push_back(combo->GetString(i).utf8_string());
        return out;
    }
    void ExpectSameCombos()
    {
        EXPECT_EQ(Entries(TestParts(Ui(w).sendPage).deviceCombo), reference->ConfigCombo());
        EXPECT_EQ(Entries(TestParts(Ui(w).controlPage).deviceCombo), reference->RelayCombo());
    }

    consoletest::ProgramWindow program_;
    CVeltrimDlg* w = nullptr;
    std::unique_ptr<protocol::RecordingDisplay> reference = std::make_unique<protocol::RecordingDisplay>();
};

// Appends `rows` rows to `list`, each call passing `limit`. The limit belongs to the call and not
// to the list, so two runs on one list may use different ones.
struct RowRun {
    ReportList list;
    int rows;
    int limit;
};
struct BatchCase {
    const char* name;
    std::vector<RowRun> before;   // applied as a batch of its own first
    std::vector<RowRun> batch;    // the batch under test; the counters are shown before its last run
};

// A row that finds its list at the limit clears it first and then goes in. First case: 2300 rows
// at 1000 clear at the 1001st and 2001st and leave 300, and 200 more make 500. Third case: the
// list is exactly full, so the one further row ends up alone. Last case: 400 + 1700 at 2000 leave
// 100, 900 more reach 1000 without passing that limit, and 2100 at 2000 clear once and leave 1100.
const BatchCase kBatchCases[] = {
    {"crosses the limit twice", {}, {{ReportList::ReturnData, 2300, 1000}, {ReportList::ReturnData, 200, 1000}}},
    {"list nearly full",
     {{ReportList::ReturnData, 995, 1000}, {ReportList::Alarm, 1990, 2000}},
     {{ReportList::ReturnData, 10, 1000}, {ReportList::Alarm, 30, 2000}, {ReportList::Alarm, 5, 2000}}},
    {"exactly at the limit, then one more", {{ReportList::ReturnData, 1000, 1000}}, {{ReportList::ReturnData, 1, 1000}}},
    {"both limits of the RTU data list",
     {{ReportList::ReturnData, 400, 2000}},
     {{ReportList::ReturnData, 1700, 2000}, {ReportList::ReturnData, 900, 1000}, {ReportList::ReturnData, 2100, 2000}}},
};

} // namespace

TEST_F(ConsoleDisplayBatch, ABatchThatCrossesAListsLimitLeavesTheRowsAndCountersOfTheCallsOneByOne)
{
    int n = 0;
    const auto push = [&](const RowRun& run) {
        for (int i = 0; i < run.rows; ++i, ++n) {
            const std::string id = std::to_string(n);
            Both([&](protocol::IDisplay& d) { d.AppendListRow(run.list, {id, "x"}, run.limit); });
        }
    };
    for (const auto& c : kBatchCases) {
        SCOPED_TRACE(c.name);
        w->OnClearReturnList();
        w->OnClearAlarmList();
        reference = std::make_unique<protocol::RecordingDisplay>();
        for (const auto& run : c.before)
            push(run);
        Access::DrainDisplayCalls(*w);
        for (size_t i = 0; i < c.batch.size(); ++i) {
            if (i + 1 == c.batch.size())
                Both([](protocol::IDisplay& d) { d.ShowServiceCounters(7); });
            push(c.batch[i]);
        }
        Access::DrainDisplayCalls(*w);
        EXPECT_EQ(Column0(Ui(w).returnPage->ReturnList()), Column0(reference->Rows(ReportList::ReturnData)));
        EXPECT_EQ(Column0(Ui(w).alarmPage->AlarmList()), Column0(reference->Rows(ReportList::Alarm)));
        EXPECT_EQ(Counters(), reference->Counters());
    }
    EXPECT_FALSE(consoletest::SaveScreenshot(w, "batch-rows").empty());
}

TEST_F(ConsoleDisplayBatch, RefreshBatchesAddUpdateAndTakeDevicesOffline)
{
    using Op = protocol::DeviceListOp;
    // A step carries either a device row with an empty combo ID, as here, or a combo ID with an
    // empty row, as `combo` builds it. One device coming on-line therefore takes two steps.
    const auto row = [](const char* id, const char* refreshed, const char* sim) {
        return protocol::DeviceRefresh::Step{{id, "2024-03-01 08:00:00", refreshed, sim, "Online"}, {}, Op::Add};
    };
    const auto combo = [](const char* id, Op op) { return protocol::DeviceRefresh::Step{{}, id, op}; };
    const auto refresh = [](std::vector<protocol::DeviceRefresh::Step> steps, int online) {
        protocol::DeviceRefresh r;
        r.stateText = "Off";
        r.steps = std::move(steps);
        r.onlineCount = online;
        return r;
    };
    // A function and not a value, so that each display gets a refresh of its own, as does each
    // later use in this test.
    const auto first = [&] {
        return refresh({row("11111111", "2024-03-01 08:00:05", "13800000001"), combo("11111111", Op::Add),
                        row("22222222", "2024-03-01 08:00:06", "13800000002"), combo("22222222", Op::Add),
                        row("33333333", "2024-03-01 08:00:07", "13800000003"), combo("33333333", Op::Add)},
                       3);
    };
    // 1 refreshed, 2 off-line (leaves the combo boxes), 3 not listed any more, 4 new.
    const auto second = [&] {
        return refresh({row("11111111", "2024-03-01 08:00:10", "13800000001"), combo("22222222", Op::Remove),
                        row("44444444", "2024-03-01 08:00:11", "13800000004"), combo("44444444", Op::Add)},
                       2);
    };
    // Compares all five columns of every row in order, then combo boxes and counters, so a stale
    // time or state fails as well as a missing row. Call it only after a drain.
    const auto expectSame = [&](const char* when) {
        SCOPED_TRACE(when);
        std::vector<std::vector<std::string>> shown;
        for (int r = 0; r < Ui(w).deviceList->GetItemCount(); ++r) {
            std::vector<std::string> texts;
            for (int c = 0; c < 5; ++c)
                texts.push_back(Ui(w).deviceList->GetItemText(r, c).utf8_string());
            shown.push_back(texts);
        }
        EXPECT_EQ(shown, reference->Rows(ReportList::Devices));
        ExpectSameCombos();
        EXPECT_EQ(Counters(), reference->Counters());
    };

    // One batch per refresh.
    Both([&](protocol::IDisplay& d) { d.RefreshDevices(first()); });
    Access::DrainDisplayCalls(*w);
    expectSame("after the first refresh");
    Both([&](protocol::IDisplay& d) { d.RefreshDevices(second()); });
    Access::DrainDisplayCalls(*w);
    expectSame("after the second refresh");
    // Row 1 is 22222222, which the second refresh no longer lists: it keeps its place and takes
    // the refresh's state text. Row 3 is 44444444, added behind the three older rows.
    EXPECT_EQ(Ui(w).deviceList->GetItemText(1, 4), "Off");
    EXPECT_EQ(Ui(w).deviceList->GetItemText(3, 4), "Online");

    // Both refreshes waiting in one batch (merged in the queue), with rows of another list
    // between them; then the service stop's calls.
    Both([](protocol::IDisplay& d) {
        d.SetAllDeviceStates("Off");
        d.ClearDeviceCombos();
    });
    Access::DrainDisplayCalls(*w);
    // Deletes the rows directly, past the queue, to match the new, empty reference. The drain has
    // to come first, or calls still waiting would be applied to the emptied list.
    Ui(w).deviceList->DeleteAllItems();
    reference = std::make_unique<protocol::RecordingDisplay>();
    Both([&](protocol::IDisplay& d) {
        d.RefreshDevices(first());
        d.AppendListRow(ReportList::ReturnData, {"11111111"}, 1000);
        d.RefreshDevices(second());
    });
    Access::DrainDisplayCalls(*w);
    expectSame("after both refreshes in one batch");
    Both([](protocol::IDisplay& d) {
        d.SetAllDeviceStates("Off");
        d.ClearDeviceCombos();
        d.SetOnlineCount(0);
    });
    Access::DrainDisplayCalls(*w);
    expectSame("after the stop");
}

// The combo boxes' rules, the same in the window as in the recording display, one call at
// a time and in refreshes: an ID added twice and removed once stays once; a remove is
// without regard to case; the boxes keep their entries sorted.
TEST_F(ConsoleDisplayBatch, DeviceComboBoxesFollowTheRulesOfTheRecordingDisplay)
{
    using Op = protocol::DeviceListOp;
    // The returned callable copies `id` and `op`, since these parameters are gone by the time Both
    // runs it.
    const auto combos = [](const char* id, Op op) {
        return [=](protocol::IDisplay& d) {
            d.UpdateConfigDeviceList(id, op);
            d.UpdateRelayDeviceList(id, op);
        };
    };
    // Shows that duplicates are kept: two adds make two entries, and the later remove takes one.
    // If the second add were ignored, the box would be empty after the remove.
    Both(combos("0000000A", Op::Add));
    Both(combos("0000000A", Op::Add));
    Access::DrainDisplayCalls(*w);
    Both(combos("0000000A", Op::Remove));
    Access::DrainDisplayCalls(*w);
    EXPECT_EQ(reference->ConfigCombo(), std::vector<std::string>{"0000000A"});
    ExpectSameCombos();

    // The lower-case ID has to remove the "0000000A" still in the box, which leaves the newly
    // added "0000000c" as the only entry.
    Both(combos("0000000a", Op::Remove));
    Both(combos("0000000c", Op::Add));
    Access::DrainDisplayCalls(*w);
    EXPECT_EQ(reference->ConfigCombo(), std::vector<std::string>{"0000000c"});
    ExpectSameCombos();

    protocol::DeviceRefresh refresh;
    refresh.stateText = "Off";
    for (const char* id : {"0000000b", "0000000a", "0000000c"})
        refresh.steps.push_back({{}, id, Op::Add});
    // The box held "0000000c" before this refresh, so after the three adds it has a, b, c, c. The
    // upper-case remove takes one c, and the rest must read a, b, c although b was added first.
    refresh.steps.push_back({{}, "0000000C", Op::Remove});
    Both([&](protocol::IDisplay& d) { d.RefreshDevices(refresh); });
    Access::DrainDisplayCalls(*w);
    EXPECT_EQ(reference->ConfigCombo(), (std::vector<std::string>{"0000000a", "0000000b", "0000000c"}));
    ExpectSameCombos();
}

TEST_F(ConsoleDisplayBatch, CallsOfAWorkerArriveWholeAndInOrder)
{
    w->OnClearReturnList();
    constexpr int kRows = 4500;
    std::thread worker([this] {
        protocol::IDisplay& d = *w;
        for (int i = 0; i < kRows; ++i)
            d.AppendListRow(ReportList::ReturnData, {std::to_string(i)}, 1000);
        d.ShowServiceCounters(0);
    });
    worker.join();
    // Rows 4000 .. 4499 after the clear at the 4001st.
    ASSERT_TRUE(consoletest::PumpUntil([&] { return TestParts(Ui(w).countPage).returnRecordCountEdit->GetValue() == "500"; }, 5000));
    EXPECT_EQ(Ui(w).returnPage->ReturnList()->GetItemCount(), 500);
    EXPECT_EQ(Ui(w).returnPage->ReturnList()->GetItemText(0, 0), "4000");
    EXPECT_EQ(Ui(w).returnPage->ReturnList()->GetItemText(499, 0), "4499");
}

TEST_F(ConsoleDisplayBatch, TwentyThousandDevicesComeOnlineAndGoOfflineInOneRefreshEach)
{
    using Op = protocol::DeviceListOp;
    constexpr int kDevices = 20000;
    const auto id = [](int i) {
        char text[16];
        std::snprintf(text, sizeof text, "%08x", 0x10000000 + i);
        return std::string(text);
    };
    protocol::DeviceRefresh come;
    come.stateText = "Off";
    for (int i = 0; i < kDevices; ++i) {
        come.steps.push_back({{id(i), "2024-03-01 08:00:00", "2024-03-01 08:00:05", "13800000000", "Online"}, {}, Op::Add});
        come.steps.push_back({{}, id(i), Op::Add});
    }
    come.onlineCount = kDevices;
    protocol::DeviceRefresh go;
    go.stateText = "Off";
    for (int i = kDevices - 1; i >= 0; --i)
        go.steps.push_back({{}, id(i), Op::Remove});

    static_cast<protocol::IDisplay&>(*w).RefreshDevices(std::move(come));
    Access::DrainDisplayCalls(*w);
    ASSERT_EQ(Ui(w).deviceList->GetItemCount(), kDevices);
    EXPECT_EQ(TestParts(Ui(w).sendPage).deviceCombo->GetCount(), static_cast<unsigned>(kDevices));
    EXPECT_EQ(TestParts(Ui(w).controlPage).deviceCombo->GetString(kDevices - 1), wxString(id(kDevices - 1)));
    EXPECT_EQ(TestParts(Ui(w).countPage).onlineCountEdit->GetValue(), "20000");
    EXPECT_EQ(Ui(w).deviceList->FindRow(id(12345)), 12345);

    static_cast<protocol::IDisplay&>(*w).RefreshDevices(std::move(go));
    Access::DrainDisplayCalls(*w);
    EXPECT_EQ(TestParts(Ui(w).sendPage).deviceCombo->GetCount(), 0u);
    EXPECT_EQ(TestParts(Ui(w).controlPage).deviceCombo->GetCount(), 0u);
    EXPECT_EQ(Ui(w).deviceList->GetItemText(0, 4), "Off");
    EXPECT_EQ(Ui(w).deviceList->GetItemText(kDevices - 1, 4), "Off");
    EXPECT_EQ(TestParts(Ui(w).countPage).onlineCountEdit->GetValue(), "0");
    EXPECT_EQ(TestParts(Ui(w).countPage).deviceCountEdit->GetValue(), "20000");
}

// The report list under Xvfb: header clicks sort, ticks are read back and travel with rows.
#include "WxTest.h"

#include "controls/ReportCtrl.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

class ReportCtrlTest : public testing::Test {
protected:
    void SetUp() override
    {
        frame = wxtest::NewFrame("CReportCtrl", wxSize(700, 400));
        list = new CReportCtrl(frame, 1002, wxPoint(0, 0), frame->GetClientSize());
        list->SetGridLines(true);
        list->SetCheckboxes(true);
        list->SetFullRowSelect(true);
        const char* headings[] = {"设备ID号", "登陆时间", "SIM 号码", "是否在线"};
        const int widths[] = {120, 170, 130, 100};
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(list->InsertColumn(c, wxString::FromUTF8(headings[c]), wxLIST_FORMAT_LEFT, widths[c]), c);
        Add({"0000000A", "2013-10-21 14:07:30", "13800000010", "在线"});
        Add({"00000009", "2013-09-30 23:59:59", "", "离线"});
        Add({"0000000B", "2013-10-21 09:00:00", "13800000002", "Online"});
        wxtest::Pump(100);
    }
    void TearDown() override { wxtest::CloseFrame(frame); }
    void Add(std::vector<const char*> texts)
    {
        std::vector<wxString> row;
        for (const char* t : texts)
            row.push_back(wxString::FromUTF8(t));
        ASSERT_GE(list->InsertItem(2147483647, row), 0);
    }
    std::vector<wxString> Column(int c) const
    {
        std::vector<wxString> out;
        for (int r = 0; r < list->GetItemCount(); ++r) {
            EXPECT_EQ(list->GetItemText(r, c), list->wxListCtrl::GetItemText(r, c));   // record and list agree
            out.push_back(list->GetItemText(r, c));
        }
        return out;
    }
    // The middle of column c's header item.
    wxPoint HeaderPoint(int c) const
    {
        int x = 0;
        for (int i = 0; i < c; ++i)
            x += list->GetColumnWidth(i);
        return wxPoint(x + list->GetColumnWidth(c) / 2, 10);
    }
    wxFrame* frame = nullptr;
    CReportCtrl* list = nullptr;
};

using V = std::vector<wxString>;

} // namespace

TEST_F(ReportCtrlTest, HeaderClicksSortAscendingDescendingAscending)
{
    wxtest::Click(list, HeaderPoint(1));
    ASSERT_TRUE(wxtest::WaitFor([&] { return list->GetHeader().GetSortColumn() == 1; }));
    EXPECT_TRUE(list->GetHeader().IsSortAscending());
    EXPECT_EQ(Column(0), (V{"00000009", "0000000B", "0000000A"}));   // by login time
    wxtest::Screenshot(frame, "report-sorted-by-time");

    wxtest::Pump(600);   // no double click
    wxtest::Click(list, HeaderPoint(1));
    ASSERT_TRUE(wxtest::WaitFor([&] { return !list->GetHeader().IsSortAscending(); }));
    EXPECT_EQ(Column(0), (V{"0000000A", "0000000B", "00000009"}));
    wxtest::Pump(600);
    wxtest::Click(list, HeaderPoint(1));
    ASSERT_TRUE(wxtest::WaitFor([&] { return list->GetHeader().IsSortAscending(); }));
    wxtest::Pump(600);

    // Another column starts ascending; the empty SIM cell comes first, numbers by value.
    wxtest::Click(list, HeaderPoint(2));
    ASSERT_TRUE(wxtest::WaitFor([&] { return list->GetHeader().GetSortColumn() == 2; }));
    EXPECT_TRUE(list->GetHeader().IsSortAscending());
    EXPECT_EQ(Column(2), (V{"", "13800000002", "13800000010"}));
    wxtest::Screenshot(frame, "report-sorted-by-sim");
}

TEST_F(ReportCtrlTest, TicksAreReadBackAndStayWithTheirRows)
{
    EXPECT_EQ(list->GetCheckedItemCount(), 0);
    EXPECT_EQ(list->GetFirstCheckedItem(-1), -1);
    // A real click on row 1's check box.
    wxRect rect;
    ASSERT_TRUE(list->GetItemRect(1, rect));
    wxPoint box(rect.x + 10, rect.y + rect.height / 2);
    wxtest::Click(list, box);
    if (!list->IsItemChecked(1)) {
        // The box sits a little further in with some themes.
        box.x += 8;
        wxtest::Click(list, box);
    }
    ASSERT_TRUE(wxtest::WaitFor([&] { return list->IsItemChecked(1); }));
    EXPECT_EQ(list->GetCheckedItemCount(), 1);
    EXPECT_EQ(list->GetFirstCheckedItem(-1), 1);
    EXPECT_EQ(list->GetFirstCheckedItem(1), -1);
    EXPECT_EQ(list->GetItemText(list->GetFirstCheckedItem(-1), 0), "00000009");
    EXPECT_TRUE(list->CheckItem(2));
    list->SetItemData(1, 77);

    list->SortItems(0, false);   // 0000000B, 0000000A, 00000009
    EXPECT_EQ(Column(0), (V{"0000000B", "0000000A", "00000009"}));
    EXPECT_TRUE(list->IsItemChecked(0));
    EXPECT_FALSE(list->IsItemChecked(1));
    EXPECT_TRUE(list->IsItemChecked(2));
    EXPECT_EQ(list->GetItemData(2), 77u);
    wxtest::Screenshot(frame, "report-ticked");
}

TEST_F(ReportCtrlTest, RowOperations)
{
    EXPECT_FALSE(list->SetItemText(0, 4, "x"));   // past the columns
    EXPECT_FALSE(list->SetItemText(9, 0, "x"));
    EXPECT_TRUE(list->SetItemText(0, 3, wxString::FromUTF8("离线")));
    EXPECT_EQ(list->GetRow(0)->texts[3], wxString::FromUTF8("离线"));
    EXPECT_TRUE(list->SetItemText(0, 2, 1.5, 2));
    EXPECT_EQ(list->GetItemText(0, 2), "1.50");
    EXPECT_TRUE(list->SetItemText(0, 2, 4000000000u));
    EXPECT_EQ(list->GetItemText(0, 2), "4000000000");

    // A new column: every record gets its empty entry.
    EXPECT_EQ(list->InsertColumn(1, "Extra", wxLIST_FORMAT_LEFT, 60), 1);
    EXPECT_EQ(list->GetRow(2)->texts.size(), 5u);
    EXPECT_EQ(list->GetItemText(2, 1), "");
    EXPECT_EQ(list->GetItemText(2, 2), "2013-10-21 09:00:00");
    EXPECT_TRUE(list->DeleteColumn(1));

    EXPECT_TRUE(list->SwapItems(0, 2));
    EXPECT_EQ(Column(0), (V{"0000000B", "00000009", "0000000A"}));
    EXPECT_TRUE(list->MoveToTop(2));
    EXPECT_EQ(Column(0), (V{"0000000A", "0000000B", "00000009"}));
    EXPECT_FALSE(list->MoveUp(0, 1));

    // A callback that refuses one row value stops the deletion there.
    list->SetItemData(1, 5);
    const int deleted = list->DeleteAllItems([](uint32_t value, intptr_t) { return value == 5 ? 0 : 1; }, 0);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(list->DeleteAllItems(), 2);
    EXPECT_EQ(list->DeleteAllItems(), 0);
    list->Resort();   // no sort column yet: nothing happens
    EXPECT_EQ(list->GetHeader().GetSortColumn(), -1);
}

// The same list with 20,000 rows: appends, header sorts, ticks and selection travel with
// their rows, the ID index follows every move, and a click still ticks a row.
TEST_F(ReportCtrlTest, TwentyThousandRowsSortAndKeepTheirTicks)
{
    list->DeleteAllItems();
    constexpr int kRows = 20000;
    std::vector<std::vector<wxString>> rows;
    for (int i = 0; i < kRows; ++i) {
        const int minute = (i * 7919) % kRows;   // a permutation: every time once
        rows.push_back({wxString::Format("%08x", i), wxString::Format("2013-10-%02d %02d:%02d:00", 1 + minute / 1440,
                                                                        minute / 60 % 24, minute % 60),
                        wxString::Format("%d", kRows - i), i % 2 ? "Online" : "Off"});
    }
    EXPECT_EQ(list->AppendItems(rows), 0);
    ASSERT_EQ(list->GetItemCount(), kRows);
    for (int i = 0; i < kRows; i += 1000)
        ASSERT_TRUE(list->CheckItem(i));
    list->SelectItem(1234);
    wxtest::Pump(100);
    const auto tickedIds = [&] {
        std::set<wxString> ids;
        for (int r = list->GetFirstCheckedItem(-1); r >= 0; r = list->GetFirstCheckedItem(r))
            ids.insert(list->GetItemText(r, 0));
        return ids;
    };
    const std::set<wxString> ticked = tickedIds();
    ASSERT_EQ(ticked.size(), 20u);

    // By the number column (a real header click): ascending puts the last row first.
    wxtest::Click(list, HeaderPoint(2));
    ASSERT_TRUE(wxtest::WaitFor([&] { return list->GetHeader().GetSortColumn() == 2; }));
    EXPECT_EQ(list->GetItemText(0, 0), wxString::Format("%08x", kRows - 1));
    EXPECT_EQ(list->GetItemText(kRows - 1, 0), "00000000");
    EXPECT_EQ(tickedIds(), ticked);
    EXPECT_EQ(list->GetCheckedItemCount(), 20);
    EXPECT_EQ(list->GetSelectedItemCount(), 1);
    EXPECT_EQ(list->GetItemText(list->GetFirstSelectedItem(), 0), wxString::Format("%08x", 1234));
    EXPECT_EQ(list->FindRow(wxString::Format("%08x", 1234)), kRows - 1 - 1234);
    wxtest::Screenshot(frame, "report-many-rows-sorted");

    // By time, in order.
    list->SortItems(1, true);
    for (int r = 1; r < kRows; r += 997)
        EXPECT_LT(list->GetItemText(r - 1, 1), list->GetItemText(r, 1));
    EXPECT_EQ(tickedIds(), ticked);
    for (const wxString& id : ticked)
        EXPECT_TRUE(list->IsItemChecked(list->FindRow(id))) << id;

    // A cell set to the text it holds changes nothing; one set anew is found by the index.
    const int row = list->FindRow("00000007");
    ASSERT_GE(row, 0);
    EXPECT_TRUE(list->SetItemText(row, 3, list->GetItemText(row, 3)));
    EXPECT_TRUE(list->SetItemText(row, 0, "new-id"));
    EXPECT_EQ(list->FindRow("new-id"), row);
    EXPECT_EQ(list->FindRow("00000007"), -1);

    // A click on the first row's check box.
    list->EnsureVisible(0);
    wxtest::Pump(100);
    const bool before = list->IsItemChecked(0);
    wxRect rect;
    ASSERT_TRUE(list->GetItemRect(0, rect));
    wxPoint box(rect.x + 10, rect.y + rect.height / 2);
    wxtest::Click(list, box);
    if (list->IsItemChecked(0) == before) {
        box.x += 8;
        wxtest::Click(list, box);
    }
    ASSERT_TRUE(wxtest::WaitFor([&] { return list->IsItemChecked(0) != before; }));
    EXPECT_EQ(list->GetCheckedItemCount(), before ? 19 : 21);

    EXPECT_EQ(list->DeleteAllItems(), kRows);
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(list->wxListCtrl::GetItemCount(), 0);
    EXPECT_EQ(list->FindRow("new-id"), -1);
}

// A worker that changes the list stops the program at once and names the function, instead
// of leaving the toolkit's state corrupt.
TEST_F(ReportCtrlTest, AWorkerThatChangesTheListAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([this] { list->SetItemText(0, 1, wxString("x")); }).join(),
                 "CReportCtrl::SetItemText.*UI thread");
    EXPECT_DEATH(std::thread([this] { list->AppendItems({{"0000000C"}}); }).join(), "CReportCtrl::AppendItems");
    EXPECT_DEATH(std::thread([this] { list->DeleteAllItems(); }).join(), "CReportCtrl::DeleteAllItems");
    EXPECT_EQ(list->GetItemCount(), 3);
}

TEST_F(ReportCtrlTest, AWorkerThatChangesTheSortStateOrTheRowColourAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([this] { list->GetHeader().SetSortColumn(1); }).join(), "SetSortColumn.*UI thread");
    EXPECT_DEATH(std::thread([this] { list->GetHeader().SetSortArrow(); }).join(), "SetSortArrow");
    EXPECT_DEATH(std::thread([this] { list->SetTextBkColour(*wxRED); }).join(), "CReportCtrl::SetTextBkColour");
    EXPECT_EQ(list->GetHeader().GetSortColumn(), -1);
}

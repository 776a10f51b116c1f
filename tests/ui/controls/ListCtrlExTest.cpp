// The editable list under Xvfb: editing started by double click and by Tab, ended by a
// click elsewhere, Enter and Escape; an open combo list keeps the edit.
#include "WxTest.h"

#include "controls/ListCtrlEx.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>

#include <thread>

namespace {

int initCalls = 0;
int endCalls = 0;
int endResult = 1;

// As the grid pages do: a choice row fills the combo box; the end takes its selection.
int InitChoice(wxWindow** editor, int, int column, wxString*, uintptr_t, CListCtrlEx*, int)
{
    ++initCalls;
    auto* combo = static_cast<wxComboBox*>(*editor);
    combo->Clear();
    combo->Append(wxString::FromUTF8("关闭"));
    combo->Append(wxString::FromUTF8("开启"));
    combo->SetSelection(wxNOT_FOUND);
    return column == 1;
}

int EndChoice(wxWindow** editor, int, int, wxString* text, uintptr_t, CListCtrlEx*, int)
{
    ++endCalls;
    auto* combo = static_cast<wxComboBox*>(*editor);
    if (combo->GetSelection() != wxNOT_FOUND)
        *text = combo->GetString(static_cast<unsigned>(combo->GetSelection()));
    return endResult;
}

class ListCtrlExTest : public testing::Test {
protected:
    void SetUp() override
    {
        initCalls = endCalls = 0;
        endResult = 1;
        frame = wxtest::NewFrame("CListCtrlEx", wxSize(640, 420));
        grid = new CListCtrlEx(frame, 1011, wxPoint(0, 0), wxSize(420, 380));
        elsewhere = new wxButton(frame, wxID_ANY, wxString::FromUTF8("Elsewhere 别处"), wxPoint(440, 20), wxSize(150, 30));
        number = new wxTextCtrl(frame, 1012, "", wxDefaultPosition, wxDefaultSize);
        choice = new wxComboBox(frame, 1008, "", wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_DROPDOWN);
        number->Hide();
        choice->Hide();
        grid->SetDefaultEditor(number);
        grid->InsertColumn(0, wxString::FromUTF8("配置项"), wxLIST_FORMAT_LEFT, 220);
        grid->InsertColumn(1, wxString::FromUTF8("配置值"), wxLIST_FORMAT_LEFT, 160);
        grid->SetColumnColors(0, controls::Rgb(240, 240, 240), 0);
        grid->SetColumnReadOnly(0);
        const char* labels[] = {"数字通道1功能设置", "数字输入功能:", "采集间隔(单位10毫秒):", "Alarm content:"};
        for (int r = 0; r < 4; ++r)
            grid->InsertItem(r, wxString::FromUTF8(labels[r]));
        // title row: white on black label, white on white value, read-only
        grid->SetCellColors(0, 0, 0, controls::Rgb(255, 255, 255));
        grid->SetCellColors(0, 1, controls::Rgb(255, 255, 255), controls::Rgb(255, 255, 255));
        grid->SetCellReadOnly(0, 1);
        grid->SetCellEditor(1, 1, InitChoice, EndChoice, choice);
        grid->SetItemText(2, 1, "100");
        grid->SetItemText(3, 1, wxString::FromUTF8("Door open 门已开"));
        grid->SetCellColors(3, 1, controls::Rgb(255, 255, 200), controls::Rgb(200, 0, 0));
        wxtest::Pump(100);
    }
    void TearDown() override { wxtest::CloseFrame(frame); }

    wxPoint CellPoint(int row, int column)
    {
        wxRect r;
        EXPECT_TRUE(grid->GetSubItemRect(row, column, r));
        return wxPoint(r.x + r.width / 2, r.y + r.height / 2);
    }
    void Key(wxWindow* target, int key, bool shift = false)
    {
        wxKeyEvent ev(wxEVT_CHAR_HOOK);
        ev.m_keyCode = key;
        ev.m_shiftDown = shift;
        ev.SetEventObject(target);
        target->GetEventHandler()->ProcessEvent(ev);
        wxtest::Pump(60);
    }

    wxFrame* frame = nullptr;
    CListCtrlEx* grid = nullptr;
    wxButton* elsewhere = nullptr;
    wxTextCtrl* number = nullptr;
    wxComboBox* choice = nullptr;
};

} // namespace

TEST_F(ListCtrlExTest, DoubleClickStartsAnEditAndAClickElsewhereEndsIt)
{
    wxtest::DoubleClick(grid, CellPoint(2, 1));
    ASSERT_TRUE(wxtest::WaitFor([&] { return grid->IsEditing(); }));
    EXPECT_EQ(grid->GetEditRow(), 2);
    EXPECT_EQ(grid->GetEditColumn(), 1);
    EXPECT_EQ(grid->GetActiveEditorWindow(), number);
    EXPECT_TRUE(number->IsShown());
    EXPECT_EQ(number->GetValue(), "100");   // no init callback: the list loads the text
    EXPECT_EQ(number->GetParent(), grid->GetGridWindow());
    number->SetValue("250");
    wxtest::Screenshot(frame, "listctrlex-editing");

    wxtest::Click(elsewhere, wxPoint(20, 10));
    ASSERT_TRUE(wxtest::WaitFor([&] { return !grid->IsEditing(); }));
    EXPECT_FALSE(number->IsShown());
    EXPECT_EQ(grid->GetItemText(2, 1), "250");

    // Labels and the title row start no edit.
    wxtest::DoubleClick(grid, CellPoint(2, 0));
    wxtest::DoubleClick(grid, CellPoint(0, 1));
    EXPECT_FALSE(grid->IsEditing());
    wxtest::Screenshot(frame, "listctrlex-after-edit");
}

TEST_F(ListCtrlExTest, FocusLeavingTheEditorEndsTheEdit)
{
    wxtest::Click(grid->GetGridWindow(), wxPoint(5, 5));   // the frame holds the keyboard
    ASSERT_TRUE(grid->StartCellEdit(2, 1));
    ASSERT_TRUE(wxtest::WaitFor([&] { return wxWindow::FindFocus() == number; }));
    number->ChangeValue("321");
    elsewhere->SetFocus();
    ASSERT_TRUE(wxtest::WaitFor([&] { return !grid->IsEditing(); }));
    EXPECT_EQ(grid->GetItemText(2, 1), "321");
}

TEST_F(ListCtrlExTest, EnterAcceptsAndEscapeCancels)
{
    ASSERT_TRUE(grid->StartCellEdit(3, 1));
    number->SetValue(wxString::FromUTF8("changed 改"));
    Key(number, WXK_ESCAPE);
    EXPECT_FALSE(grid->IsEditing());
    EXPECT_EQ(grid->GetItemText(3, 1), wxString::FromUTF8("Door open 门已开"));

    ASSERT_TRUE(grid->StartCellEdit(3, 1));
    number->SetValue(wxString::FromUTF8("changed 改"));
    Key(number, WXK_RETURN);
    EXPECT_FALSE(grid->IsEditing());
    EXPECT_EQ(grid->GetItemText(3, 1), wxString::FromUTF8("changed 改"));
    EXPECT_TRUE(frame->IsShown());   // the key did nothing else
    // A repeated end request does nothing.
    grid->EndCellEdit(true);
    EXPECT_EQ(grid->GetItemText(3, 1), wxString::FromUTF8("changed 改"));
}

TEST_F(ListCtrlExTest, AnOpenComboListKeepsTheEdit)
{
    ASSERT_TRUE(grid->StartCellEdit(1, 1));
    EXPECT_EQ(initCalls, 1);
    EXPECT_EQ(choice->GetCount(), 2u);
    EXPECT_EQ(choice->GetSelection(), wxNOT_FOUND);
    wxCommandEvent drop(wxEVT_COMBOBOX_DROPDOWN, choice->GetId());
    drop.SetEventObject(choice);
    choice->GetEventHandler()->ProcessEvent(drop);
    wxtest::Click(elsewhere, wxPoint(20, 10));
    EXPECT_TRUE(grid->IsEditing());   // the drop-down list was open
    choice->SetSelection(1);
    wxCommandEvent closeUp(wxEVT_COMBOBOX_CLOSEUP, choice->GetId());
    closeUp.SetEventObject(choice);
    choice->GetEventHandler()->ProcessEvent(closeUp);
    wxtest::Click(elsewhere, wxPoint(30, 10));
    ASSERT_TRUE(wxtest::WaitFor([&] { return !grid->IsEditing(); }));
    EXPECT_EQ(endCalls, 1);
    EXPECT_EQ(grid->GetItemText(1, 1), wxString::FromUTF8("开启"));

    // An end callback answering 0 keeps the cell's text.
    endResult = 0;
    ASSERT_TRUE(grid->StartCellEdit(1, 1));
    choice->SetSelection(0);
    grid->EndCellEdit(true);
    EXPECT_EQ(grid->GetItemText(1, 1), wxString::FromUTF8("开启"));

    // -1 writes the text and sorts the rows again by that column, in its direction.
    endResult = -1;
    grid->SetColumnSort(1, controls::SortAscending, 3);
    ASSERT_TRUE(grid->StartCellEdit(1, 1));
    choice->SetSelection(0);
    grid->EndCellEdit(true);
    EXPECT_EQ(grid->GetItemText(3, 1), wxString::FromUTF8("关闭"));   // GBK texts after the ASCII ones
    EXPECT_EQ(grid->GetItemText(1, 1), "100");
}

TEST_F(ListCtrlExTest, TabWalksTheEditableCells)
{
    ASSERT_TRUE(grid->StartCellEdit(1, 1));
    Key(choice, WXK_TAB);
    ASSERT_TRUE(wxtest::WaitFor([&] { return grid->IsEditing() && grid->GetEditRow() == 2; }));
    EXPECT_EQ(grid->GetActiveEditorWindow(), number);
    Key(number, WXK_TAB);
    ASSERT_TRUE(wxtest::WaitFor([&] { return grid->GetEditRow() == 3; }));
    Key(number, WXK_TAB, true);   // Shift+Tab goes back
    ASSERT_TRUE(wxtest::WaitFor([&] { return grid->GetEditRow() == 2; }));
    grid->EndCellEdit(false);

    // Past the last cell the walk starts no edit and the Tab position leaves the grid;
    // the next Tab starts at the first editable cell again.
    EXPECT_TRUE(grid->TabWalk(false));
    EXPECT_EQ(grid->GetEditRow(), 3);
    EXPECT_FALSE(grid->TabWalk(false));
    EXPECT_TRUE(grid->TabWalk(false));
    EXPECT_EQ(grid->GetEditRow(), 1);
    grid->EndCellEdit(false);
}

TEST_F(ListCtrlExTest, EditedRowFollowsASortAndADestroyedEditorDetaches)
{
    grid->SetColumnSort(1, controls::SortToggle, 4);
    ASSERT_TRUE(grid->StartCellEdit(2, 1));   // "100"
    EXPECT_TRUE(grid->SortByColumn(1, true));
    EXPECT_EQ(grid->GetItemText(grid->GetEditRow(), 1), "100");
    grid->EndCellEdit(false);
    EXPECT_FALSE(grid->SortByColumn(0, true));   // not sortable

    ASSERT_TRUE(grid->StartCellEdit(2, 1));
    grid->DeleteItem(grid->GetEditRow());
    grid->EndCellEdit(true);   // the row went: nothing is written anywhere
    EXPECT_FALSE(grid->IsEditing());

    auto* temporary = new wxTextCtrl(frame, wxID_ANY);
    grid->SetCellEditor(2, 1, temporary);
    ASSERT_TRUE(grid->StartCellEdit(2, 1));
    temporary->Destroy();
    wxtest::Pump(50);
    EXPECT_FALSE(grid->IsEditing());
    EXPECT_EQ(grid->GetCellRecord(2, 1)->editor.editor, nullptr);   // forgotten: no edit can show it
    grid->EndCellEdit(true);   // nothing attached: nothing happens
}

// Every function that changes the list stops a worker that calls it (the short forms of
// the editor setters as well) before anything is changed.
TEST_F(ListCtrlExTest, AWorkerThatChangesTheListAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([this] { grid->SetItemText(2, 1, "x"); }).join(), "CListCtrlEx::SetItemText.*UI thread");
    EXPECT_DEATH(std::thread([this] { grid->SetColumnWidth(1, 10); }).join(), "CListCtrlEx::SetColumnWidth");
    EXPECT_DEATH(std::thread([this] { grid->SetCellEditor(2, 1, number); }).join(), "CListCtrlEx::SetCellEditor");
    EXPECT_DEATH(std::thread([this] { grid->EnableDeleteKey(true); }).join(), "CListCtrlEx::EnableDeleteKey");
    EXPECT_DEATH(std::thread([this] { grid->TabWalk(false); }).join(), "CListCtrlEx::TabWalk");
    EXPECT_EQ(grid->GetItemText(2, 1), "100");
    EXPECT_EQ(grid->GetColumnWidth(1), 160);
}

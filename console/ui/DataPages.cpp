/*
 * Builds two pages that each consist of one report list, one for returned channel data and one for
 * alarms. Both Create methods follow the same path: load the template, put a list in the
 * placeholder's place, give it the common look, then insert the columns. The page's size handler
 * keeps the list fitted from then on.
 */
#include "console/ui/DataPages.h"

#include <wx/imaglist.h>

#include "console/ui/PageKeys.h"
#include "console/ui/Tr.h"
#include "console/ui/ids/AlarmDlgIds.h"
#include "console/ui/ids/ShowDlgIds.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiThreadCheck.h"

namespace console {
namespace {

// The list of a page takes the place of its template's placeholder and fills the page.
CReportCtrl* AttachPageList(wxPanel* page, int id)
{
    wxWindow* placeholder = platform::ui::FindControl(page, id);
    if (!placeholder)
        return nullptr;
    // Until Attach succeeds nothing else holds the list, so the failure path deletes it here.
    auto* list = new CReportCtrl();
    if (!list->Attach(placeholder)) {
        delete list;
        return nullptr;
    }
    // The handler keeps plain pointers to page and list, so the list must live as long as the page
    // can receive size events.
    page->Bind(wxEVT_SIZE, [page, list](wxSizeEvent& e) {
        const wxSize size = page->GetClientSize();
        // Leaves one pixel free on the left and right: a page of 400 x 300 gives a list at x = 1,
        // 398 wide and 300 high.
        list->SetSize(1, 0, size.x - 2, size.y);
        e.Skip();
    });
    return list;
}

} // namespace

int ColumnWidth(const CReportCtrl* list, int width)
{
    platform::ui::AssertUiThread();
    constexpr int kDesignCharWidth = 6;
    const int charWidth = list->GetCharWidth();
    // Widths are meant for characters 6 pixels wide and grow with a wider font, rounded down: 80
    // becomes 120 at 9 pixels and 93 at 7. A narrower font keeps the given width. Multiplying
    // before dividing keeps the fraction from being lost early.
    return charWidth > kDesignCharWidth ? width * charWidth / kDesignCharWidth : width;
}

void InsertColumns(CReportCtrl* list, std::span<const ColumnText> columns)
{
    platform::ui::AssertUiThread();
    for (size_t i = 0; i < columns.size(); ++i)
        list->InsertColumn(static_cast<long>(i), Tr(columns[i].zh, columns[i].en), wxLIST_FORMAT_LEFT,
                           ColumnWidth(list, Chinese() ? columns[i].zhWidth : columns[i].enWidth));
}

void InsertChannelColumns(CReportCtrl* list)
{
    platform::ui::AssertUiThread();
    list->InsertColumn(0, Tr("设备ID号", "Device ID"), wxLIST_FORMAT_LEFT, ColumnWidth(list, 80));
    // After the ID in column 0, each channel takes two columns, its value at an odd index and its
    // time at the next. Column 1 gives k = 0, digital channel 1; column 17 gives k = 8, analog
    // channel 1; column 31 gives k = 15, analog channel 8. The step of 2 needs an odd
    // kChannelColumns, or the last time column would lie past the count.
    for (int column = 1; column < kChannelColumns; column += 2) {
        const int k = (column - 1) / 2;  // 0..15
        const bool digital = k < 8;
        const int channel = k % 8 + 1;
        const wxString heading =
            Chinese() ? wxString::FromUTF8(digital ? "数字通道" : "模拟通道") << channel
                      : wxString(digital ? "Digital Channel " : "Analog Channel ") << channel;
        list->InsertColumn(column, heading, wxLIST_FORMAT_LEFT, ColumnWidth(list, Chinese() ? 80 : (digital ? 150 : 130)));
        list->InsertColumn(column + 1, Tr("采集时间", "Acquisition Time"), wxLIST_FORMAT_LEFT, ColumnWidth(list, 150));
    }
}

void SetUpPageList(CReportCtrl* list)
{
    platform::ui::AssertUiThread();
    // A small-image list of 1 x 18 images makes every row 18 pixels high.
    auto* images = new wxImageList(1, 18, false, 0);
    // AssignImageList, unlike SetImageList, hands the image list over to the control, so it is not
    // deleted here.
    list->AssignImageList(images, wxIMAGE_LIST_SMALL);
    list->SetFullRowSelect(true);
    list->SetCheckboxes(true);
    list->SetForegroundColour(wxColour(148, 0, 211));
    list->SetBackgroundColour(wxColour(205, 192, 176));
    list->SetTextColour(wxColour(148, 0, 211));
    list->SetGridLines(true);
}

bool CShowDlg::Create(wxWindow* parent)
{
    platform::ui::AssertUiThread();
    if (!platform::ui::LoadPanelTemplate(*this, parent, ids::showdlg::kTemplate))
        return false;
    returnList = AttachPageList(this, ids::showdlg::IdReturnList);
    if (!returnList)
        return false;
    SetUpPageList(returnList);
    InsertChannelColumns(returnList);
    SwallowEnterAndEscape(this);
    return true;
}

bool CAlarmDlg::Create(wxWindow* parent)
{
    platform::ui::AssertUiThread();
    if (!platform::ui::LoadPanelTemplate(*this, parent, ids::alarmdlg::kTemplate))
        return false;
    alarmList = AttachPageList(this, ids::alarmdlg::IdAlarmList);
    if (!alarmList)
        return false;
    SetUpPageList(alarmList);
    // The position in this table is the column index, so reordering entries moves columns and code
    // that fills rows by index must follow. Each entry holds the Chinese text and width, then the
    // English ones.
    static constexpr ColumnText kColumnTexts[kColumns] = {
        {"设备ID号", 80, "Device ID", 80},          {"报警类型", 90, "Alarm Type", 90},
        {"通道地址", 100, "Channel Address", 140},  {"采集值", 100, "Acquisition Value", 140},
        {"采集时间", 150, "Acquisition Time", 150},
    };
    InsertColumns(alarmList, kColumnTexts);
    return true;
}

} // namespace console

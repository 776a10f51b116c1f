// The two list pages, which only show what the engine produces: CShowDlg (tab 0, RTU data
// returns, template 142, ids in ids/ShowDlgIds.h) and CAlarmDlg (tab 3, alarms, template
// 163, ids in ids/AlarmDlgIds.h); and the column helpers of every report list of the
// console. (The third page that only shows, CCenterCount, tab 4, is in CenterCount.h.)
// UI thread only.
#pragma once

#include <span>

#include <wx/panel.h>

#include "controls/ReportCtrl.h"

namespace console {

// Sets up a page's report list: 18-pixel rows, full-row selection, grid lines and check
// boxes, the page's colours.
void SetUpPageList(CReportCtrl* list);

// A column width given in pixels of a 6-pixel-wide system font, grown in proportion when
// this desktop's list font is wider, so that the texts the widths were made for fit.
int ColumnWidth(const CReportCtrl* list, int width);

// A column of a list: its heading and width in each language (widths as ColumnWidth takes
// them).
struct ColumnText {
    const char* zh;
    int zhWidth;
    const char* en;
    int enWidth;
};
// Inserts the columns in order, from column 0, in the current language.
void InsertColumns(CReportCtrl* list, std::span<const ColumnText> columns);

// The 33 columns of a list of channel samples (RTU data returns, query answers): the
// device ID, then each digital and each analog channel with its acquisition time.
constexpr int kChannelColumns = 33;
void InsertChannelColumns(CReportCtrl* list);

class CShowDlg : public wxPanel {
public:
    static constexpr int kColumns = 33;
    bool Create(wxWindow* parent);
    // The list of returns, which the display batch fills (null before Create).
    CReportCtrl* ReturnList() const { return returnList; }

private:
    CReportCtrl* returnList = nullptr;
};

class CAlarmDlg : public wxPanel {
public:
    static constexpr int kColumns = 5;
    bool Create(wxWindow* parent);
    // The list of alarms, which the display batch fills (null before Create).
    CReportCtrl* AlarmList() const { return alarmList; }

private:
    CReportCtrl* alarmList = nullptr;
};

} // namespace console

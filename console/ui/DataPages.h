// The three pages that only show what the engine produces: CShowDlg (tab 0, RTU data
// returns, template 142, ids in ids/ShowDlgIds.h), CAlarmDlg (tab 3, alarms, template 163,
// ids in ids/AlarmDlgIds.h) and, in CenterCount.h, CCenterCount (tab 4). UI thread only.
#pragma once

#include <wx/panel.h>

#include "controls/ReportCtrl.h"

namespace console {

// Sets up a page's report list: 18-pixel rows, full-row selection, grid lines and check
// boxes, the page's colours.
void SetUpPageList(CReportCtrl* list);

// A column width given in pixels of a 6-pixel-wide system font, grown in proportion when
// this desktop's list font is wider, so that the texts the widths were made for fit.
int ColumnWidth(const CReportCtrl* list, int width);

// The 33 columns of a list of channel samples (RTU data returns, query answers): the
// device ID, then each digital and each analog channel with its acquisition time.
constexpr int kChannelColumns = 33;
void InsertChannelColumns(CReportCtrl* list);

class CShowDlg : public wxPanel {
public:
    static constexpr int kColumns = 33;
    bool Create(wxWindow* parent);
    CReportCtrl* returnList = nullptr;
};

class CAlarmDlg : public wxPanel {
public:
    static constexpr int kColumns = 5;
    bool Create(wxWindow* parent);
    CReportCtrl* alarmList = nullptr;
};

} // namespace console

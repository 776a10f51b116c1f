// The controls and pages of the main window (template 102, ids in ids/MainWindowIds.h) as
// its start-up builds them.
// The window's jobs (the display batch, the commands, the layout) reach them through this
// struct; the window keeps it private. The toolkit owns the controls (children of the
// window); null until the start-up has built them. UI thread.
#pragma once

class wxNotebook;
class wxPanel;
class wxRichTextCtrl;
class CReportCtrl;
class CSplitterControl;
class CTrueColorToolBar;

namespace console {

class CShowDlg;
class CConfigDlg;
class CUpdateDlg;
class CAlarmDlg;
class CCenterCount;

struct MainWindowParts {
    wxPanel* client = nullptr;             // the template's area, below the menu bar
    wxNotebook* pageTab = nullptr;
    wxRichTextCtrl* LogPane = nullptr;
    CReportCtrl* deviceList = nullptr;
    CTrueColorToolBar* toolBar = nullptr;
    CSplitterControl* verticalBar = nullptr;
    CSplitterControl* horizontalBar = nullptr;
    // The pages, by tab: 0 returnPage, 1 sendPage, 2 controlPage, 3 alarmPage, 4 countPage.
    CShowDlg* returnPage = nullptr;
    CConfigDlg* sendPage = nullptr;
    CUpdateDlg* controlPage = nullptr;
    CAlarmDlg* alarmPage = nullptr;
    CCenterCount* countPage = nullptr;
};

} // namespace console

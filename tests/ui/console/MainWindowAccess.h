// The main window's private parts, for the window tests: its controls and pages, its
// layout and states, its service, its log and its display batch.
#pragma once

#include <wx/notebook.h>
#include <wx/richtext/richtextctrl.h>

#include "console/ui/CenterCount.h"
#include "console/ui/ConfigDlg.h"
#include "console/ui/DataPages.h"
#include "console/ui/UpdateDlg.h"
#include "console/ui/VeltrimDlg.h"
#include "controls/ReportCtrl.h"
#include "controls/SplitterControl.h"
#include "controls/TrueColorToolBar.h"

namespace console {

struct MainWindowTestAccess {
    static const MainWindowParts& Parts(const CVeltrimDlg& w) { return w.parts_; }
    static MainLayout& Layout(CVeltrimDlg& w) { return w.layout_; }
    static MainWindowStates& States(CVeltrimDlg& w) { return w.states_; }
    static protocol::ServiceControl& Service(CVeltrimDlg& w) { return *w.service; }
    static remoteconfig::CRemoteConfig& RemoteConfig(CVeltrimDlg& w) { return w.remoteConfigDialog; }
    static const LogBuffer& Log(const CVeltrimDlg& w) { return w.LogText; }
    // The log pane's text as it is shown (UTF-8).
    static wxString ShownLog(const CVeltrimDlg& w) { return w.ShownLog(); }
    // The query dialog while it runs, else null.
    static CQueryDlg* OpenQueryDialog(const CVeltrimDlg& w) { return w.queryRoute_.Current(); }
    // Applies every display call waiting now, as one batch, to see a batch whole.
    static void DrainDisplayCalls(CVeltrimDlg& w) { w.DrainDisplayCalls(); }
};

} // namespace console

namespace consoletest {

using Access = console::MainWindowTestAccess;

inline const console::MainWindowParts& Ui(const console::CVeltrimDlg* w)
{
    return Access::Parts(*w);
}

} // namespace consoletest

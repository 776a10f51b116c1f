// CVeltrimDlg: the program's main window (template 102): toolbar, log pane, device list,
// two splitter bars and the tab control with the five pages; the menu bar, the tray icon
// and the log. It is the engine's display: every display call may come from any thread;
// it goes into the window's display queue (console/DisplayQueue.h), and the UI thread
// applies everything waiting as one batch, in the order made, in one event, guarded so
// that none runs once the window has gone. Everything else runs on the UI thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/icon.h>
#include <wx/notebook.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "console/DisplayQueue.h"
#include "console/LogBuffer.h"
#include "console/ui/DialogRoute.h"
#include "controls/ReportCtrl.h"
#include "controls/SplitterControl.h"
#include "controls/TrueColorToolBar.h"
#include "platform/ui/Timers.h"
#include "platform/ui/TrayIcon.h"
#include "platform/ui/UiThread.h"
#include "protocol/Display.h"
#include "protocol/Service.h"
#include "remoteconfig/RemoteConfig.h"

namespace console {

class CShowDlg;
class CConfigDlg;
class CUpdateDlg;
class CAlarmDlg;
class CCenterCount;
class CQueryDlg;
class CUpgradeDlg;

// Command identifiers of the menus, the toolbar and the tray menu.
enum CommandId : int {
    IdStartService = 32771,
    IdStopService = 32772,
    IdServiceSetting = 32774,
    IdRemoteConfig = 32779,
    IdDataQuery = 32780,
    IdClearLog = 32781,
    IdExit = 32784,
    IdResetDevice = 32786,
    IdAbout = 32788,
    IdUpgrade = 32791,
    IdShowWindow = 32792,
    IdHideWindow = 32793,
    IdClearReturnList = 32796,
    IdClearAlarmList = 32797,
};

// The window identifier of a command (the menus name theirs "ID_<command>"; window
// identifiers of this toolkit stay below 0x7fff).
int CommandWxId(int command);

// What a single-device command selects its device for (each has its own boxes).
enum class SingleDeviceUse { Configure, Query, Upgrade };

// Tab index of each page.
enum PageTab : int { TabReturn = 0, TabSend = 1, TabControl = 2, TabAlarm = 3, TabCount = 4 };

class CVeltrimDlg : public wxFrame, public protocol::IDisplay {
public:
    // `programDirectory` is where "DataCenter.ini" lives; empty: the program's own directory.
    explicit CVeltrimDlg(std::string programDirectory = {});
    ~CVeltrimDlg() override;

    // The start-up: builds the window and its pages, reads the settings and binds the UDP
    // library. Returns false when the UDP library is missing (the window then stays
    // uncentred and without its tray icon).
    bool OnInitDialog();

    // CVeltrimDlg::AddLog with a GBK text (null: nothing). Thread safe.
    void AddLog(const char* text, int ignored = 0);

    // ---- the display interface (thread safe; carried out on the UI thread in order) ----
    void AddLog(std::string text) override;
    void AddQueryLog(std::string text) override;
    void AppendUpgradeLog(std::string text) override;
    void AppendConfigLog(std::string text) override;
    void SetQueryCounterText(std::string text) override;
    void SetUpgradeVersionText(std::string text) override;
    void AppendListRow(protocol::ReportList list, std::vector<std::string> row, int clearAtRows) override;
    void SetAllDeviceStates(std::string stateText) override;
    void UpdateDeviceRow(std::vector<std::string> row) override;
    void UpdateConfigDeviceList(std::string idText, protocol::DeviceListOp op) override;
    void UpdateRelayDeviceList(std::string idText, protocol::DeviceListOp op) override;
    void ClearDeviceCombos() override;
    void ShowServiceCounters(int onlineCount) override;
    void SetOnlineCount(int onlineCount) override;
    void RefreshDevices(protocol::DeviceRefresh refresh) override;

    // Applies every display call waiting now, as one batch. The queue does this by itself
    // (one UI event per batch; a batch with rows for the data lists at most every
    // kBatchGapMs); the tests call it to see a batch whole. UI thread.
    void DrainDisplayCalls();
    static constexpr int kBatchGapMs = 200;

    // ---- commands (UI thread) ----
    void OnStartService();
    void OnStopService();
    void OnServiceSetting();
    void OnClearLog();
    void OnClearReturnList();
    void OnClearAlarmList();
    void OnExit();
    void OnShowWindow();
    void OnHideWindow();
    // Remote Configure: the one ticked on-line device in the remote-configuration dialog.
    void OnRemoteConfig();
    void OnDataQuery();
    void OnUpgrade();
    // Runs an operator dialog modally with the display calls aimed at it routed to it, and
    // its open flag set while it is open.
    template <class Dialog>
    void RunRoutedDialog(Dialog& dialog, DialogRoute<Dialog>& route);
    void OnResetDevice();
    void OnAbout();
    // The single-device selection of the configure, query and upgrade commands: the ID of
    // the one ticked on-line row, or empty after the refusal's box.
    std::string SelectSingleDevice(SingleDeviceUse use);
    // Puts the ID of the first ticked device row into the send page's device field.
    void CopyCheckedIdToSendPage();

    // ---- relayout (UI thread) ----
    void OnVerticalSplitterMoved(int delta);
    void OnHorizontalSplitterMoved(int delta);
    void RelayoutMaximized();
    void RelayoutRestored();

    // The window's parts, for the commands and the tests.
    wxMenuBar* mainMenu = nullptr;
    platform::ui::TrayIcon trayIcon;
    CCenterCount* countPage = nullptr;
    CConfigDlg* sendPage = nullptr;
    CShowDlg* returnPage = nullptr;
    CUpdateDlg* controlPage = nullptr;
    CAlarmDlg* alarmPage = nullptr;
    int clientWidth = 0;
    int clientHeight = 0;
    wxNotebook* pageTab = nullptr;
    wxRichTextCtrl* LogPane = nullptr;
    CReportCtrl* deviceList = nullptr;
    CTrueColorToolBar* toolBar = nullptr;
    wxIcon appIcon;
    CSplitterControl* verticalBar = nullptr;
    CSplitterControl* horizontalBar = nullptr;
    LogBuffer LogText;
    std::unique_ptr<protocol::ServiceControl> service;
    // The remote-configuration dialog, reused for every opening.
    remoteconfig::CRemoteConfig remoteConfigDialog;

    // The query and upgrade dialogs while they run (null otherwise). UI thread.
    CQueryDlg* OpenQueryDialog() const { return queryRoute_.Current(); }
    CUpgradeDlg* OpenUpgradeDialog() const { return upgradeRoute_.Current(); }

    // The log pane's text as it is now shown (UTF-8). UI thread.
    wxString ShownLog() const;
    // The title, which is also the tray icon's tip.
    static wxString TitleText();

private:
    bool BuildTabs();   // false when a page's template did not load
    bool BuildToolBar();
    void BuildSplitters();
    void BuildDeviceList();
    void PlacePages();
    void Relayout(bool maximized);
    void ReadSettings();
    void AddTrayIcon();
    void ShowBalloon(const wxString& text, const wxString& title, unsigned timeoutMs);
    void ShowLogNow();
    void OnTrayRightDown();
    void FixRestoredSize();
    void BindCommands();
    CReportCtrl* ListOf(protocol::ReportList list) const;
    template <class F>
    void PostToUi(F&& fn);

    // The display queue: hand a call in (any thread); the wake of the UI thread.
    void Enqueue(QueuedCall call);
    void Enqueue(QueuedCall::Kind kind, std::string text = {}, int number = 0);
    void OnDisplayWake();
    void ApplyCall(QueuedCall& call, const DisplayQueue::Batch& batch, const int* startRows);
    void ApplyListRows(DisplayQueue::Batch& batch, const int* startRows);

    // One apply function per display call, run by the batch on the UI thread, in order.
    // The dialogs' calls have nowhere to go until their dialogs exist.
    void ApplyQueryLog(const std::string& text);
    void ApplyUpgradeLog(const std::string& text);
    void ApplyConfigLog(const std::string& text, int opening);
    void ApplyQueryCounterText(const std::string& text);
    void ApplyUpgradeVersionText(const std::string& text);
    void ApplyAllDeviceStates(const std::string& stateText);
    void ApplyDeviceRow(const std::vector<std::string>& row);
    void ApplyConfigDeviceList(const std::string& idText, protocol::DeviceListOp op);
    void ApplyRelayDeviceList(const std::string& idText, protocol::DeviceListOp op);
    void ApplyClearDeviceCombos();
    // `returnRows`, `alarmRows`: the two lists' row counts at this point of the batch.
    void ApplyServiceCounters(int onlineCount, int returnRows, int alarmRows);
    void ApplyOnlineCount(int onlineCount);
    void ApplyRefresh(const protocol::DeviceRefresh& refresh, int returnRows, int alarmRows);

    std::string programDirectory_;
    wxPanel* client_ = nullptr;        // the area of template 102
    platform::ui::TimerSet timers_;
    platform::ui::Lifetime lifetime_;
    bool closing_ = false;
    bool inTray_ = false;                       // hidden in the tray (or on the way there)
    wxPoint placeBeforeHide_ = wxDefaultPosition;
    wxSize restoredClientSize_ = wxDefaultSize;
    std::atomic<bool> logShowPending_{false};   // a display step of the log is queued
    DisplayQueue displayQueue_;
    std::unique_ptr<wxTimer> batchTimer_;       // a batch that waits for kBatchGapMs
    long long lastBatchMs_ = -1000000;          // when the last batch ran (wxGetLocalTimeMillis)
    uint64_t droppedCalls_ = 0;                 // calls the queue's budget dropped, all told
    DialogRoute<CQueryDlg> queryRoute_;
    DialogRoute<CUpgradeDlg> upgradeRoute_;
};

} // namespace console

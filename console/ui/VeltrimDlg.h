// CVeltrimDlg: the program's main window (template 102): toolbar, log pane, device list,
// two splitter bars and the tab control with the five pages; the menu bar, the tray icon
// and the log. Its jobs live in files of their own:
//   VeltrimDlg.cpp        the window itself: the log and the display interface
//   VeltrimStartUp.cpp    the start-up, step by step
//   VeltrimCommands.cpp   the commands of the menus, the toolbar and the tray menu
//   DisplayBatch.cpp      a batch of display calls carried out on the controls
//   MainLayout.cpp        the panes after a splitter bar moved, a maximize or a restore
//   WindowStates.cpp      shown, maximized, hidden in the tray; the tray icon
//
// It is the engine's display: every display call may come from any thread; it goes into
// the window's display queue (console/DisplayQueue.h), and the UI thread applies everything
// waiting as one batch, in the order made, in one event, guarded so that none runs once
// the window has gone. Everything else runs on the UI thread (checked).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/icon.h>
#include <wx/timer.h>

#include "console/DisplayQueue.h"
#include "console/LogBuffer.h"
#include "console/ui/ids/CommandIds.h"
#include "console/ui/DialogRoute.h"
#include "console/ui/MainLayout.h"
#include "console/ui/MainWindowParts.h"
#include "console/ui/WindowStates.h"
#include "platform/ui/Timers.h"
#include "platform/ui/UiThread.h"
#include "protocol/Display.h"
#include "protocol/Service.h"
#include "remoteconfig/RemoteConfig.h"

class wxMenuBar;

namespace console {

class CQueryDlg;
class CUpgradeDlg;

// What a single-device command selects its device for (each has its own boxes).
enum class SingleDeviceUse { Configure, Query, Upgrade };

class CVeltrimDlg : public wxFrame, public protocol::IDisplay {
public:
    // `programDirectory` is where "DataCenter.ini" lives; empty: the program's own directory.
    explicit CVeltrimDlg(std::string programDirectory = {});
    ~CVeltrimDlg() override;

    // The start-up: builds the window and its pages, reads the settings and binds the UDP
    // library. Returns false when the UDP library is missing (the window then stays
    // uncentred and without its tray icon) or the window's templates are incomplete.
    bool OnInitDialog();

    // CVeltrimDlg::AddLog with a GBK text (null: nothing). Thread safe.
    void AddLog(const char* text, int ignored = 0);

    // ---- the display interface (thread safe; carried out on the UI thread in order) ----
    // The main log's lines go into its log buffer at once; every other call into the
    // display queue.
    void Handle(protocol::DisplayCall call) override;
    using protocol::IDisplay::AddLog;

    // A batch with rows for the data lists is applied at most every kBatchGapMs.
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
    // Remote Configure, Query Data, Upgrade: the one ticked on-line device in its dialog.
    void OnRemoteConfig();
    void OnDataQuery();
    void OnUpgrade();
    void OnResetDevice();
    void OnAbout();
    // Puts the ID of the first ticked device row into the send page's device field.
    void CopyCheckedIdToSendPage();

    // The title, which is also the tray icon's tip.
    static wxString TitleText();

private:
    friend struct MainWindowTestAccess;

    // ---- the start-up's steps (VeltrimStartUp.cpp) ----
    bool CreateFrame();
    bool BuildTemplateControls();
    void ChooseLanguage();
    void LocateSettingsFile();
    bool BuildPages();
    void LoadMenuBar();
    void SetIconAndTitle();
    void BuildSplitters();
    void BuildDeviceList();
    bool BuildToolBar();
    void CreateService();
    void ShowFirstPage();
    void RecordLayoutSize();
    void BindLayoutAndStateHandlers();
    void ReadSettings();
    void CentreOnScreen();
    void ShowServiceSettings(bool tcp, const std::string& portText);

    // ---- the commands' bindings and helpers (VeltrimCommands.cpp) ----
    void BindCommands();
    void BindEnableRules();
    void OnClose(wxCloseEvent& event);
    // The ID of the one ticked on-line row, or empty after the refusal's box.
    std::string SelectSingleDevice(SingleDeviceUse use);
    // Runs an operator dialog modally with the display calls aimed at it routed to it, and
    // its open flag set while it is open.
    template <class Dialog>
    void RunRoutedDialog(Dialog& dialog, DialogRoute<Dialog>& route);

    // ---- the log and the display queue (VeltrimDlg.cpp) ----
    // Appends a line (GBK) to the log and shows it: at once on the UI thread, else in one
    // step posted to it.
    void AppendToLog(std::string text);
    void ShowLogNow();
    wxString ShownLog() const;   // the log pane's text as it is shown (UTF-8)
    template <class F>
    void PostToUi(F&& fn);
    void Enqueue(QueuedCall call);
    void OnDisplayWake();
    // Applies every display call waiting now, as one batch.
    void DrainDisplayCalls();

    std::string programDirectory_;
    MainWindowParts parts_;
    wxMenuBar* mainMenu = nullptr;
    wxIcon appIcon;
    LogBuffer LogText;
    MainLayout layout_;
    MainWindowStates states_;
    platform::ui::TimerSet timers_;
    platform::ui::Lifetime lifetime_;
    std::unique_ptr<protocol::ServiceControl> service;
    // The remote-configuration dialog, reused for every opening.
    remoteconfig::CRemoteConfig remoteConfigDialog;
    // The query and upgrade dialogs while they run.
    DialogRoute<CQueryDlg> queryRoute_;
    DialogRoute<CUpgradeDlg> upgradeRoute_;

    bool closing_ = false;
    std::atomic<bool> logShowPending_{false};   // a display step of the log is queued
    DisplayQueue displayQueue_;
    std::unique_ptr<wxTimer> batchTimer_;       // a batch that waits for kBatchGapMs
    long long lastBatchMs_ = -1000000;          // when the last batch ran (wxGetLocalTimeMillis)
    uint64_t droppedCalls_ = 0;                 // calls the queue's budget dropped, all told
};

} // namespace console

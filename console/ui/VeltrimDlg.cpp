#include "console/ui/VeltrimDlg.h"

#include <cstdio>
#include <set>
#include <unordered_map>

#include <gtk/gtk.h>

#include <wx/aboutdlg.h>
#include <wx/display.h>
#include <wx/generic/aboutdlgg.h>
#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/filefn.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>

#include "console/Payloads.h"
#include "console/Settings.h"
#include "console/UpgradePassword.h"
#include "console/ui/CenterCount.h"
#include "console/ui/ConfigDlg.h"
#include "console/ui/DataPages.h"
#include "console/ui/DeviceCombo.h"
#include "console/ui/PageKeys.h"
#include "console/ui/QueryDlg.h"
#include "console/ui/SetDlg.h"
#include "console/ui/Tr.h"
#include "console/ui/UpdateDlg.h"
#include "console/ui/UpgradeDlg.h"
#include "platform/sys/Library.h"
#include "platform/ui/ComboPopup.h"
#include "platform/sys/Language.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Resources.h"
#include "protocol/DeviceTable.h"
#include "protocol/Text.h"
#include "protocol/Transport.h"

namespace console {
namespace {

constexpr int kTemplate = 102;
constexpr int kLogPaneId = 1003;
constexpr int kVerticalBarId = 1004;
constexpr int kDeviceListId = 1002;
constexpr int kHorizontalBarId = 1005;
constexpr int kPageTabId = 1010;
constexpr int kIconId = 128;
constexpr int kToolButtonWidth = 48;
constexpr int kToolButtonHeight = 47;
constexpr unsigned kToolNormalImages = 132;
constexpr unsigned kToolDisabledImages = 131;

// A menu of the menu files (menus/<id>.xrc), read once into the resource system (as a
// document, so that the file is not looked at again).
bool LoadMenuFile(int id)
{
    static std::set<int> loaded;
    if (loaded.count(id))
        return true;
    auto* xrc = wxXmlResource::Get();
    static bool handlers = false;
    if (!handlers) {
        xrc->InitAllHandlers();
        handlers = true;
    }
    const wxString path = wxString::FromUTF8(platform::ui::ResourcePath("menus/" + std::to_string(id) + ".xrc"));
    auto document = std::make_unique<wxXmlDocument>();
    if (!wxFileExists(path) || !document->Load(path, "UTF-8") || !document->GetRoot())
        return false;
    if (!xrc->LoadDocument(document.release(), path))
        return false;
    loaded.insert(id);
    return true;
}

wxMenuBar* LoadMenuBarResource(int id)
{
    if (!LoadMenuFile(id))
        return nullptr;
    return wxXmlResource::Get()->LoadMenuBar(nullptr, wxString::Format("IDR_%d", id));
}

wxMenu* LoadMenuResource(int id)
{
    if (!LoadMenuFile(id))
        return nullptr;
    return wxXmlResource::Get()->LoadMenu(wxString::Format("IDR_%d", id));
}

// Win32-style rectangle of a child in its parent's client coordinates.
struct Edges {
    int left, top, right, bottom;
};
Edges EdgesOf(const wxWindow* w)
{
    const wxRect r = w->GetRect();
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}
void MoveTo(wxWindow* w, const Edges& e)
{
    w->SetSize(e.left, e.top, e.right - e.left, e.bottom - e.top);
}

struct ToolButton {
    int id;
    const char* zh;
    const char* en;
};
// The toolbar's ten buttons, in order, with their tooltips.
constexpr ToolButton kToolButtons[] = {
    {IdStartService, "启动服务", "Start Service"},   {IdStopService, "停止服务", "Stop Service"},
    {IdServiceSetting, "服务设置", "Service Settings"}, {IdRemoteConfig, "远程配置", "Remote Config"},
    {IdResetDevice, "设备重启", "Device Reset"},      {IdClearLog, "清空日志", "Clear Log"},
    {IdDataQuery, "数据查询", "Data Query"},         {IdUpgrade, "远程升级", "Remote Upgrade"},
    {IdAbout, "关于程序", "About Program"},           {IdExit, "退出程序", "Exit"},
};

} // namespace

int CommandWxId(int command)
{
    return wxXmlResource::GetXRCID(wxString::Format("ID_%d", command));
}

CVeltrimDlg::CVeltrimDlg(std::string programDirectory)
    : programDirectory_(std::move(programDirectory)),
      timers_([this](int id) {
          if (id == protocol::kDeviceRefreshTimerId && service)
              service->RefreshDeviceList();
      })
{
    appIcon = platform::ui::LoadResIcon(kIconId);
}

CVeltrimDlg::~CVeltrimDlg()
{
    lifetime_.Close();
    if (batchTimer_)
        batchTimer_->Stop();
    timers_.KillAll();
    // Ends a receive thread that still runs; its display calls no longer reach us.
    service.reset();
    trayIcon.Remove();
}

wxString CVeltrimDlg::TitleText()
{
    return Tr("NorvaneTessalyV1.3.0", "Norvane Tessaly V1.3.0");
}

template <class F>
void CVeltrimDlg::PostToUi(F&& fn)
{
    platform::ui::Post(lifetime_.GetGuard(), std::function<void()>(std::forward<F>(fn)));
}

bool CVeltrimDlg::OnInitDialog()
{
    // 1. The window and the controls of its template. Its size changes only by
    //    maximizing and restoring: the window manager may resize it (it could not maximize
    //    it otherwise), but the frame has no sizing handle and a restored window keeps the
    //    template's size (FixRestoredSize).
    if (!wxFrame::Create(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                         wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxCLOSE_BOX | wxRESIZE_BORDER))
        return false;
    if (GtkWidget* widget = GetHandle()) {
        gtk_widget_realize(widget);
        if (GdkWindow* frame = gtk_widget_get_window(widget))
            gdk_window_set_decorations(frame, static_cast<GdkWMDecoration>(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU |
                                                                           GDK_DECOR_MINIMIZE | GDK_DECOR_MAXIMIZE));
    }
    client_ = new wxPanel();
    if (!platform::ui::LoadPanelTemplate(*client_, this, kTemplate)) {
        delete client_;
        client_ = new wxPanel(this);
    }
    SetClientSize(client_->GetSize());
    // The log pane breaks long lines wherever it must, but shows only the characters it
    // was given: the toolkit's own text view would add a hyphen at a break inside a word,
    // and device data would then seem to hold '-'. It takes the template's place.
    if (wxWindow* placeholder = platform::ui::FindControl(client_, kLogPaneId)) {
        LogPane = new wxRichTextCtrl(client_, placeholder->GetId(), wxEmptyString, placeholder->GetPosition(),
                                     placeholder->GetSize(), wxRE_MULTILINE | wxRE_READONLY | wxVSCROLL | wxBORDER_SUNKEN,
                                     wxDefaultValidator, placeholder->GetName());
        LogPane->MoveAfterInTabOrder(placeholder);
        placeholder->Destroy();
        LogPane->SetFont(client_->GetFont());
        wxRichTextAttr style;
        style.SetTextColour(wxColour(138, 43, 226));
        LogPane->SetBasicStyle(style);
        LogPane->SetForegroundColour(wxColour(138, 43, 226));
        LogPane->SetBackgroundColour(client_->GetBackgroundColour());
    }
    pageTab = platform::ui::Control<wxNotebook>(client_, kPageTabId);
    if (auto* placeholder = platform::ui::FindControl(client_, kDeviceListId)) {
        deviceList = new CReportCtrl();
        if (!deviceList->Attach(placeholder)) {
            delete deviceList;
            deviceList = nullptr;
        }
    }
    if (!LogPane || !pageTab || !deviceList) {
        platform::ui::MessageBox(this, "The main window's template 102 is incomplete.", "Error", platform::MbIconError);
        return false;
    }

    // 2. The language, once for the whole run.
    protocol::LanguageFlag = platform::LanguageFlagFor(platform::SystemDefaultLangId());

    // 3. The settings file beside the program.
    const std::string directory = programDirectory_.empty() ? platform::ProgramDirectory() : programDirectory_;
    IniPath = MakeIniPath(directory);
    UpgradePasswordPath = UpgradePasswordPathIn(directory);

    // 4., 5. Tabs and pages. A page whose template did not load has no controls to
    //        show the engine's calls in: the window cannot run without it.
    if (!BuildTabs()) {
        platform::ui::MessageBox(this, "A page template of the main window is incomplete.", "Error",
                                 platform::MbIconError);
        return false;
    }

    // 6. The system menu's about entry has no place on this desktop (no system menu).

    // 7. Menu bar.
    mainMenu = LoadMenuBarResource(Chinese() ? 130 : 162);
    if (mainMenu)
        SetMenuBar(mainMenu);
    else
        AddLog(protocol::Pick("菜单加载失败", "Menu Could Not Be Loaded").c_str());
    SetClientSize(client_->GetSize());

    // 8., 9. Icon and title.
    if (appIcon.IsOk())
        SetIcon(appIcon);
    SetTitle(TitleText());

    // 11. Splitter bars, 12. device list.
    BuildSplitters();
    BuildDeviceList();

    // 13. Toolbar. A failure is reported and the start-up goes on: the settings and the
    //     UDP binding below must not depend on the toolbar's images.
    if (!BuildToolBar())
        AddLog(protocol::Pick("工具栏创建失败", "Toolbar Could Not Be Created").c_str());

    // 14. The service is stopped.
    protocol::ServiceRunning = 0;
    service = std::make_unique<protocol::ServiceControl>(
        *this, protocol::RefreshTimerControl{
                   [this](int id, int periodMs) { timers_.Set(id, static_cast<unsigned>(periodMs)); },
                   [this](int id) { timers_.Kill(id); }});

    // 15. Pages: the tab control places them; the first is shown.
    PlacePages();
    pageTab->SetSelection(TabReturn);

    // 16. The size the layout was made for; the restored window keeps it.
    const wxSize size = client_->GetClientSize();
    clientWidth = size.x;
    clientHeight = size.y;
    restoredClientSize_ = GetClientSize();
    SetMinClientSize(restoredClientSize_);

    // 17. Settings.
    ReadSettings();

    BindCommands();

    // 18. The UDP library. Without it the window stays where it is and gets no tray icon.
    if (!protocol::BindUdpLibrary(this))
        return false;

    // 19. Centred, a caption button's height lower.
    const wxRect screen = wxDisplay(this).GetGeometry();
    const wxSize window = GetSize();
    const int captionButton = std::max(0, wxSystemSettings::GetMetric(wxSYS_CAPTION_Y, this));
    Move(screen.x + screen.width / 2 - window.x / 2, screen.y + screen.height / 2 - window.y / 2 + captionButton);

    // 20. Tray icon.
    AddTrayIcon();
    return true;
}

bool CVeltrimDlg::BuildTabs()
{
    static const char* const kZh[] = {"RTU返回数据", "发送透传数据", "光耦输出与继电器控制", "RTU报警信息",
                                      "中心服务信息"};
    static const char* const kEn[] = {"RTU Return Data", "Send Trans Data", "Optocoupler and Relay Control",
                                      "RTU Alarm Info", "Center Service Information"};
    // Created in this order; their own start-up runs during creation.
    bool ok = true;
    returnPage = new CShowDlg();
    ok &= returnPage->Create(pageTab);
    sendPage = new CConfigDlg();
    ok &= sendPage->Create(pageTab);
    alarmPage = new CAlarmDlg();
    ok &= alarmPage->Create(pageTab);
    controlPage = new CUpdateDlg();
    ok &= controlPage->Create(pageTab);
    countPage = new CCenterCount();
    ok &= countPage->Create(pageTab);
    wxWindow* const byTab[] = {returnPage, sendPage, controlPage, alarmPage, countPage};
    for (int i = 0; i < 5; ++i)
        pageTab->AddPage(byTab[i], Tr(kZh[i], kEn[i]), i == 0);
    return ok;
}

void CVeltrimDlg::BuildSplitters()
{
    const auto create = [this](int id, int before, int after) -> CSplitterControl* {
        wxWindow* placeholder = platform::ui::FindControl(client_, id);
        if (!placeholder)
            return nullptr;
        const wxRect rect = placeholder->GetRect();
        placeholder->Destroy();
        auto* bar = new CSplitterControl();
        if (!bar->CreateBar(0, rect, client_, id)) {
            delete bar;
            return nullptr;
        }
        bar->SetDragRange(before, after);
        return bar;
    };
    verticalBar = create(kVerticalBarId, 80, 80);
    horizontalBar = create(kHorizontalBarId, 230, 160);
    client_->Bind(EVT_SPLITTER_NOTIFY, [this](SplitterNotifyEvent& e) {
        if (e.notify.code == SplitterMoved) {
            if (e.notify.id == kVerticalBarId)
                OnVerticalSplitterMoved(e.notify.delta);
            else if (e.notify.id == kHorizontalBarId)
                OnHorizontalSplitterMoved(e.notify.delta);
        }
        e.Skip();
    });
}

void CVeltrimDlg::BuildDeviceList()
{
    auto* images = new wxImageList(1, 18, false, 0);
    deviceList->AssignImageList(images, wxIMAGE_LIST_SMALL);
    deviceList->SetForegroundColour(wxColour(0, 0, 205));
    deviceList->SetTextColour(wxColour(0, 0, 205));
    deviceList->SetBackgroundColour(wxColour(205, 197, 191));
    deviceList->SetGridLines(true);
    deviceList->SetCheckboxes(true);
    deviceList->SetFullRowSelect(true);
    const struct {
        const char* zh;
        int zhWidth;
        const char* en;
        int enWidth;
    } columns[] = {
        {"设备ID号", 90, "Device ID", 90},         {"登陆时间", 150, "Login Time", 150},
        {"最后更新时间", 150, "Refresh Time", 150}, {"SIM 号码", 130, "SIM Card Number", 140},
        {"是否在线", 80, "Online State", 120},
    };
    for (int i = 0; i < 5; ++i)
        deviceList->InsertColumn(i, Tr(columns[i].zh, columns[i].en), wxLIST_FORMAT_LEFT,
                                 ColumnWidth(deviceList, Chinese() ? columns[i].zhWidth : columns[i].enWidth));
    SwallowEnterAndEscape(client_);
}

bool CVeltrimDlg::BuildToolBar()
{
    toolBar = new CTrueColorToolBar(client_, wxID_ANY, wxPoint(0, 0), wxDefaultSize, wxTB_HORIZONTAL | wxTB_FLAT);
    toolBar->SetToolBitmapSize(wxSize(kToolButtonWidth, kToolButtonHeight));
    wxImage blank(kToolButtonWidth, kToolButtonHeight);
    blank.SetRGB(wxRect(0, 0, kToolButtonWidth, kToolButtonHeight), 212, 208, 200);
    const wxBitmap placeholder(blank);
    for (const auto& button : kToolButtons)
        toolBar->AddTool(CommandWxId(button.id), wxEmptyString, placeholder, Tr(button.zh, button.en));
    toolBar->Realize();
    const bool images = toolBar->LoadColorImages(kToolButtonWidth, kToolNormalImages, kToolNormalImages,
                                                  kToolDisabledImages);
    toolBar->SetSize(0, 0, client_->GetClientSize().x, toolBar->GetBestSize().y);
    return images;
}

void CVeltrimDlg::PlacePages()
{
    // The tab control sizes its pages to its page area; each page lays out its own list
    // or content edit when its size changes.
    if (pageTab)
        pageTab->Refresh();
}

void CVeltrimDlg::ReadSettings()
{
    const auto settings = ReadServiceSettings(IniPath);
    const bool tcp = TcpModeFromFlagText(settings.serverFlagText) != 0;
    ApplyServiceSettings(settings.portText, settings.offTimeText, tcp);
    countPage->serviceModeEdit->ChangeValue(ServiceModeText(tcp));
    countPage->portEdit->ChangeValue(wxString::FromUTF8(settings.portText));
}

void CVeltrimDlg::AddTrayIcon()
{
    trayIcon.onLeftDoubleClick = [this] { OnShowWindow(); };
    trayIcon.onRightDown = [this] { OnTrayRightDown(); };
    trayIcon.SetMenuTarget(this);
    trayIcon.Add(appIcon, TitleText());
}

void CVeltrimDlg::ShowBalloon(const wxString& text, const wxString& title, unsigned timeoutMs)
{
    trayIcon.ShowBalloon(title, text, timeoutMs, platform::MbIconInformation);
    OnHideWindow();
}

void CVeltrimDlg::OnTrayRightDown()
{
    std::unique_ptr<wxMenu> menu(LoadMenuResource(Chinese() ? 159 : 163));
    if (!menu)
        return;
    // To the foreground for the menu, when it is shown: raising a hidden window would show it.
    if (IsShown() && !IsIconized())
        Raise();
    trayIcon.PopupMenu(menu.get());
}

void CVeltrimDlg::BindCommands()
{
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnStartService(); }, CommandWxId(IdStartService));
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnStopService(); }, CommandWxId(IdStopService));
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnServiceSetting(); }, CommandWxId(IdServiceSetting));
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnClearLog(); }, CommandWxId(IdClearLog));
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnClearReturnList(); }, CommandWxId(IdClearReturnList));
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnClearAlarmList(); }, CommandWxId(IdClearAlarmList));
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnExit(); }, CommandWxId(IdExit));
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnShowWindow(); }, CommandWxId(IdShowWindow));
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnHideWindow(); }, CommandWxId(IdHideWindow));
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnRemoteConfig(); }, CommandWxId(IdRemoteConfig));

    // Enable rules: start and settings while stopped, stop while running.
    const auto whileStopped = [this](wxUpdateUIEvent& e) { e.Enable(service && service->OnUpdateStartService()); };
    Bind(wxEVT_UPDATE_UI, whileStopped, CommandWxId(IdStartService));
    Bind(wxEVT_UPDATE_UI, whileStopped, CommandWxId(IdServiceSetting));
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(service && service->OnUpdateStopService()); },
         CommandWxId(IdStopService));
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnDataQuery(); }, CommandWxId(IdDataQuery));
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnUpgrade(); }, CommandWxId(IdUpgrade));
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnResetDevice(); }, CommandWxId(IdResetDevice));
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnAbout(); }, CommandWxId(IdAbout));
    // Remote configuration, query, restart and upgrade while the service runs; about
    // always (no rule).
    for (int id : {IdRemoteConfig, IdDataQuery, IdResetDevice, IdUpgrade})
        Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(protocol::ServiceRunning.load() != 0); },
             CommandWxId(id));

    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
        if (protocol::ServiceRunning.load() != 0 && e.CanVeto()) {
            platform::ui::MessageBox(this,
                                     WithBlanks(Tr("请先停止服务！", "Please Stop Service First！"), 13),
                                     Tr("提示", "Prompt"));
            e.Veto();
            return;
        }
        closing_ = true;
        lifetime_.Close();
        timers_.KillAll();
        trayIcon.Remove();
        Destroy();
    });

    // Minimizing hides the window in the tray, when there is a tray icon to bring it back.
    Bind(wxEVT_ICONIZE, [this](wxIconizeEvent& e) {
        e.Skip();
        if (!e.IsIconized() || !trayIcon.IsShown() || inTray_)
            return;
        inTray_ = true;
        CallAfter([this] {
            ShowBalloon(Tr("程序已最小化，右键此处显示菜单...", "Program minimized, Right-click here to show menu..."),
                        "Tessaly", 1000);
        });
    });

    // Where the window is while it is shown and restored: it comes back there from the tray.
    Bind(wxEVT_MOVE, [this](wxMoveEvent& e) {
        e.Skip();
        if (IsShown() && !IsIconized() && !IsMaximized())
            placeBeforeHide_ = GetPosition();
    });

    // The restored window keeps its size; only a maximize changes it.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        CallAfter([this] { FixRestoredSize(); });
    });

    client_->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        // No layout has been recorded yet: nothing to scale from.
        if (clientWidth <= 0 || clientHeight <= 0)
            return;
        const wxSize size = e.GetSize();
        if (size.x <= 0 || size.y <= 0 || (size.x == clientWidth && size.y == clientHeight))
            return;
        if (IsMaximized())
            RelayoutMaximized();
        else
            RelayoutRestored();
    });
}

// ---- the log ---------------------------------------------------------------------------

void CVeltrimDlg::AddLog(const char* text, int)
{
    if (text)
        AddLog(std::string(text));
}

void CVeltrimDlg::AddLog(std::string text)
{
    LogText.Append(text);
    if (platform::ui::IsUiThread()) {
        if (!closing_)
            ShowLogNow();
        return;
    }
    // One display step at a time is enough: it shows the whole text as it is then.
    if (!logShowPending_.exchange(true))
        PostToUi([this] {
            logShowPending_ = false;
            ShowLogNow();
        });
}

void CVeltrimDlg::ShowLogNow()
{
    if (!LogPane)
        return;
    // Each line ends in CR LF; the pane breaks paragraphs at LF alone.
    wxString text = FromGbk(LogText.Text());
    text.Replace("\r\n", "\n");
    LogPane->Freeze();
    LogPane->ChangeValue(text);
    LogPane->SetInsertionPointEnd();
    LogPane->ShowPosition(LogPane->GetLastPosition());
    LogPane->Thaw();
}

wxString CVeltrimDlg::ShownLog() const
{
    if (!LogPane)
        return {};
    // Paragraphs joined by LF; every line of the log ends in a break, which the pane keeps
    // as the end of its last paragraph.
    wxString text = LogPane->GetValue();
    if (!text.empty())
        text += "\n";
    return text;
}

// ---- the display interface ------------------------------------------------------------

// Every call goes into the display queue; the first one since the last batch wakes the UI
// thread, which applies everything waiting as one batch (DrainDisplayCalls).

void CVeltrimDlg::Enqueue(QueuedCall call)
{
    if (displayQueue_.Push(std::move(call)))
        PostToUi([this] { OnDisplayWake(); });
}

void CVeltrimDlg::Enqueue(QueuedCall::Kind kind, std::string text, int number)
{
    QueuedCall call;
    call.kind = kind;
    call.text = std::move(text);
    call.number = number;
    Enqueue(std::move(call));
}

void CVeltrimDlg::AddQueryLog(std::string text) { Enqueue(QueuedCall::Kind::QueryLog, std::move(text)); }
void CVeltrimDlg::AppendUpgradeLog(std::string text) { Enqueue(QueuedCall::Kind::UpgradeLog, std::move(text)); }
// The text is aimed at the opening of the remote-configuration dialog that runs now.
void CVeltrimDlg::AppendConfigLog(std::string text)
{
    Enqueue(QueuedCall::Kind::ConfigLog, std::move(text), static_cast<int>(remoteConfigDialog.Opening()));
}
void CVeltrimDlg::SetQueryCounterText(std::string text) { Enqueue(QueuedCall::Kind::QueryCounter, std::move(text)); }
void CVeltrimDlg::SetUpgradeVersionText(std::string text)
{
    Enqueue(QueuedCall::Kind::UpgradeVersion, std::move(text));
}

void CVeltrimDlg::AppendListRow(protocol::ReportList list, std::vector<std::string> row, int clearAtRows)
{
    if (displayQueue_.PushRow(list, std::move(row), clearAtRows))
        PostToUi([this] { OnDisplayWake(); });
}

void CVeltrimDlg::SetAllDeviceStates(std::string stateText)
{
    Enqueue(QueuedCall::Kind::AllDeviceStates, std::move(stateText));
}

void CVeltrimDlg::UpdateDeviceRow(std::vector<std::string> row)
{
    QueuedCall call;
    call.kind = QueuedCall::Kind::DeviceRow;
    call.row = std::move(row);
    Enqueue(std::move(call));
}

void CVeltrimDlg::UpdateConfigDeviceList(std::string idText, protocol::DeviceListOp op)
{
    Enqueue(QueuedCall::Kind::ConfigCombo, std::move(idText), static_cast<int>(op));
}

void CVeltrimDlg::UpdateRelayDeviceList(std::string idText, protocol::DeviceListOp op)
{
    Enqueue(QueuedCall::Kind::RelayCombo, std::move(idText), static_cast<int>(op));
}

void CVeltrimDlg::ClearDeviceCombos() { Enqueue(QueuedCall::Kind::ClearCombos); }

void CVeltrimDlg::ShowServiceCounters(int onlineCount) { Enqueue(QueuedCall::Kind::ServiceCounters, {}, onlineCount); }

void CVeltrimDlg::SetOnlineCount(int onlineCount) { Enqueue(QueuedCall::Kind::OnlineCount, {}, onlineCount); }

void CVeltrimDlg::RefreshDevices(protocol::DeviceRefresh refresh)
{
    QueuedCall call;
    call.kind = QueuedCall::Kind::Refresh;
    call.refresh = std::make_unique<protocol::DeviceRefresh>(std::move(refresh));
    Enqueue(std::move(call));
}

// ---- the batch (UI thread) -------------------------------------------------------------

void CVeltrimDlg::OnDisplayWake()
{
    // Batches with rows for the data lists come at most every kBatchGapMs (each changes a
    // list's length, which repaints it): what arrives meanwhile joins the next one. Other
    // batches are applied at once, in their place among the UI thread's other calls.
    const long long now = wxGetLocalTimeMillis().GetValue();
    const long long wait = lastBatchMs_ + kBatchGapMs - now;
    if (wait > 0 && wait <= kBatchGapMs && displayQueue_.RowsWaiting()) {
        if (!batchTimer_) {
            struct BatchTimer : wxTimer {
                explicit BatchTimer(CVeltrimDlg* w) : window(w) {}
                void Notify() override { window->DrainDisplayCalls(); }
                CVeltrimDlg* window;
            };
            batchTimer_ = std::make_unique<BatchTimer>(this);
        }
        if (!batchTimer_->IsRunning())
            batchTimer_->StartOnce(static_cast<int>(wait));
        return;
    }
    DrainDisplayCalls();
}

CReportCtrl* CVeltrimDlg::ListOf(protocol::ReportList list) const
{
    switch (list) {
    case protocol::ReportList::Devices:
        return deviceList;
    case protocol::ReportList::ReturnData:
        return returnPage ? returnPage->returnList : nullptr;
    case protocol::ReportList::Alarm:
        return alarmPage ? alarmPage->alarmList : nullptr;
    case protocol::ReportList::Query:
        return queryRoute_.Current() ? queryRoute_.Current()->queryList : nullptr;
    }
    return nullptr;
}

namespace {
constexpr protocol::ReportList kQueuedLists[3] = {protocol::ReportList::ReturnData, protocol::ReportList::Alarm,
                                                 protocol::ReportList::Query};

std::vector<wxString> WindowTexts(const std::vector<std::string>& row)
{
    std::vector<wxString> texts;
    texts.reserve(row.size());
    for (const auto& text : row)
        texts.push_back(FromGbk(text));
    return texts;
}
} // namespace

void CVeltrimDlg::DrainDisplayCalls()
{
    if (closing_ || !lifetime_.Open())
        return;
    if (batchTimer_)
        batchTimer_->Stop();
    lastBatchMs_ = wxGetLocalTimeMillis().GetValue();
    DisplayQueue::Batch batch = displayQueue_.Take();
    if (batch.dropped > 0) {
        droppedCalls_ += batch.dropped;
        std::fprintf(stderr, "Tessaly: the window fell behind; %llu display calls dropped (%llu in all)\n",
                     static_cast<unsigned long long>(batch.dropped), static_cast<unsigned long long>(droppedCalls_));
    }
    // The limited lists' rows of this batch are counted from the rows the lists hold now.
    int startRows[3];
    for (int i = 0; i < 3; ++i) {
        const CReportCtrl* list = ListOf(kQueuedLists[i]);
        startRows[i] = list ? list->GetItemCount() : 0;
    }
    for (auto& call : batch.calls)
        ApplyCall(call, batch, startRows);
    ApplyListRows(batch, startRows);
}

void CVeltrimDlg::ApplyCall(QueuedCall& call, const DisplayQueue::Batch& batch, const int* startRows)
{
    using Kind = QueuedCall::Kind;
    const auto rowsAt = [&](int i) { return batch.rows[i].CountAfter(startRows[i], call.rowsBefore[i]); };
    switch (call.kind) {
    case Kind::QueryLog: ApplyQueryLog(call.text); break;
    case Kind::UpgradeLog: ApplyUpgradeLog(call.text); break;
    case Kind::ConfigLog: ApplyConfigLog(call.text, call.number); break;
    case Kind::QueryCounter: ApplyQueryCounterText(call.text); break;
    case Kind::UpgradeVersion: ApplyUpgradeVersionText(call.text); break;
    case Kind::DeviceListRow:
        if (call.number > 0 && deviceList->GetItemCount() >= call.number)
            deviceList->DeleteAllItems();
        deviceList->AppendItems({WindowTexts(call.row)});
        break;
    case Kind::AllDeviceStates: ApplyAllDeviceStates(call.text); break;
    case Kind::DeviceRow: ApplyDeviceRow(call.row); break;
    case Kind::ConfigCombo: ApplyConfigDeviceList(call.text, static_cast<protocol::DeviceListOp>(call.number)); break;
    case Kind::RelayCombo: ApplyRelayDeviceList(call.text, static_cast<protocol::DeviceListOp>(call.number)); break;
    case Kind::ClearCombos: ApplyClearDeviceCombos(); break;
    case Kind::ServiceCounters: ApplyServiceCounters(call.number, rowsAt(0), rowsAt(1)); break;
    case Kind::OnlineCount: ApplyOnlineCount(call.number); break;
    case Kind::Refresh:
        if (call.refresh)
            ApplyRefresh(*call.refresh, rowsAt(0), rowsAt(1));
        break;
    }
}

void CVeltrimDlg::ApplyListRows(DisplayQueue::Batch& batch, const int* startRows)
{
    for (int i = 0; i < 3; ++i) {
        const PendingRows& rows = batch.rows[i];
        CReportCtrl* list = ListOf(kQueuedLists[i]);
        if (rows.Empty() || !list)
            continue;
        // Rows that a clear of this batch would delete are never inserted.
        const PendingRows::Outcome outcome = rows.Settle(startRows[i]);
        if (outcome.cleared)
            list->DeleteAllItems();
        std::vector<std::vector<wxString>> shown;
        shown.reserve(rows.Kept().size() - std::min(outcome.firstShown, rows.Kept().size()));
        for (size_t r = outcome.firstShown; r < rows.Kept().size(); ++r)
            shown.push_back(WindowTexts(rows.Kept()[r].texts));
        list->AppendItems(std::move(shown));
    }
}

// The query and upgrade dialogs' calls reach the dialog open now; with none open they do
// nothing.
void CVeltrimDlg::ApplyQueryLog(const std::string& text)
{
    queryRoute_.Apply([&](CQueryDlg& d) { d.AddQueryLog(text); });
}

void CVeltrimDlg::ApplyUpgradeLog(const std::string& text)
{
    upgradeRoute_.Apply([&](CUpgradeDlg& d) { d.AppendLog(text); });
}

void CVeltrimDlg::ApplyConfigLog(const std::string& text, int opening)
{
    remoteConfigDialog.ApplyConfigLog(text, static_cast<unsigned>(opening));
}

void CVeltrimDlg::ApplyQueryCounterText(const std::string& text)
{
    queryRoute_.Apply([&](CQueryDlg& d) { d.SetCounterText(text); });
}

void CVeltrimDlg::ApplyUpgradeVersionText(const std::string& text)
{
    upgradeRoute_.Apply([&](CUpgradeDlg& d) { d.SetVersionText(text); });
}

void CVeltrimDlg::ApplyAllDeviceStates(const std::string& stateText)
{
    const wxString text = FromGbk(stateText);
    for (int r = 0; r < deviceList->GetItemCount(); ++r)
        deviceList->SetItemText(r, 4, text);
}

void CVeltrimDlg::ApplyDeviceRow(const std::vector<std::string>& row)
{
    if (row.empty())
        return;
    const int r = deviceList->FindRow(FromGbk(row[0]));
    if (r < 0) {
        deviceList->AppendItems({WindowTexts(row)});
        return;
    }
    for (size_t c = 1; c < row.size(); ++c)
        deviceList->SetItemText(r, static_cast<int>(c), FromGbk(row[c]));
}

void CVeltrimDlg::ApplyConfigDeviceList(const std::string& idText, protocol::DeviceListOp op)
{
    sendPage->UpdateDeviceList(platform::GbkToUtf8(idText), static_cast<int>(op));
}

void CVeltrimDlg::ApplyRelayDeviceList(const std::string& idText, protocol::DeviceListOp op)
{
    controlPage->UpdateDeviceList(platform::GbkToUtf8(idText), static_cast<int>(op));
}

void CVeltrimDlg::ApplyClearDeviceCombos()
{
    sendPage->ClearDeviceList();
    controlPage->ClearDeviceList();
}

void CVeltrimDlg::ApplyServiceCounters(int onlineCount, int returnRows, int alarmRows)
{
    countPage->deviceCountEdit->ChangeValue(wxString::Format("%d", deviceList->GetItemCount()));
    countPage->onlineCountEdit->ChangeValue(wxString::Format("%d", onlineCount));
    countPage->returnRecordCountEdit->ChangeValue(wxString::Format("%d", returnRows));
    countPage->alarmRecordCountEdit->ChangeValue(wxString::Format("%d", alarmRows));
}

void CVeltrimDlg::ApplyOnlineCount(int onlineCount)
{
    countPage->onlineCountEdit->ChangeValue(wxString::Format("%d", onlineCount));
}

void CVeltrimDlg::ApplyRefresh(const protocol::DeviceRefresh& refresh, int returnRows, int alarmRows)
{
    // The same as the off-line text on every row followed by the steps one by one, with
    // each row written once: a row the refresh shows on-line keeps its own state text.
    // The combo-box changes go to both boxes whole, in their order (they touch nothing else).
    std::vector<char> written(static_cast<size_t>(deviceList->GetItemCount()), 0);
    std::vector<std::vector<wxString>> appended;
    std::unordered_map<wxString, size_t, wxStringHash, wxStringEqual> appendedAt;
    std::vector<protocol::DeviceComboList::Op> comboOps;
    for (const auto& step : refresh.steps) {
        if (step.row.empty()) {
            comboOps.push_back({platform::GbkToUtf8(step.comboId), step.comboOp});
            continue;
        }
        std::vector<wxString> texts = WindowTexts(step.row);
        const int r = deviceList->FindRow(texts[0]);
        if (r >= 0) {
            for (size_t c = 1; c < texts.size(); ++c)
                deviceList->SetItemText(r, static_cast<int>(c), texts[c]);
            if (texts.size() > 4)
                written[static_cast<size_t>(r)] = 1;
            continue;
        }
        const auto it = appendedAt.find(texts[0]);
        if (it != appendedAt.end()) {
            auto& row = appended[it->second];
            row.resize(std::max(row.size(), texts.size()));
            for (size_t c = 1; c < texts.size(); ++c)
                row[c] = texts[c];
            continue;
        }
        appendedAt.emplace(texts[0], appended.size());
        appended.push_back(std::move(texts));
    }
    const wxString offline = FromGbk(refresh.stateText);
    for (size_t r = 0; r < written.size(); ++r)
        if (!written[r])
            deviceList->SetItemText(static_cast<int>(r), 4, offline);
    deviceList->AppendItems(std::move(appended));
    if (!comboOps.empty()) {
        sendPage->UpdateDeviceList(comboOps);
        controlPage->UpdateDeviceList(comboOps);
    }
    ApplyServiceCounters(refresh.onlineCount, returnRows, alarmRows);
}

// ---- commands ---------------------------------------------------------------------------

void CVeltrimDlg::OnStartService()
{
    if (service && service->OnUpdateStartService())
        service->OnStartService();
}

void CVeltrimDlg::OnStopService()
{
    if (service && service->OnUpdateStopService())
        service->OnStopService();
}

void CVeltrimDlg::OnServiceSetting()
{
    if (protocol::ServiceRunning.load() != 0)
        return;
    CSetDlg dialog;
    if (!dialog.Create(this))
        return;
    if (dialog.ShowModal() != wxID_OK)
        return;
    ApplyServiceSettings(dialog.portText, dialog.offTimeText, dialog.tcpChosen != 0);
    countPage->serviceModeEdit->ChangeValue(ServiceModeText(dialog.tcpChosen != 0));
    countPage->portEdit->ChangeValue(wxString::FromUTF8(dialog.portText));
}

void CVeltrimDlg::OnClearLog()
{
    LogText.Clear();
    ShowLogNow();
}

void CVeltrimDlg::OnClearReturnList()
{
    returnPage->returnList->DeleteAllItems();
    countPage->returnRecordCountEdit->ChangeValue("0");
}

void CVeltrimDlg::OnClearAlarmList()
{
    alarmPage->alarmList->DeleteAllItems();
    countPage->alarmRecordCountEdit->ChangeValue("0");
}

void CVeltrimDlg::OnExit()
{
    if (protocol::ServiceRunning.load() != 0) {
        // The refusal is read on the window, which comes back from the tray for it: the
        // operator has to stop the service there.
        if (!IsShown() || IsIconized())
            OnShowWindow();
        platform::ui::MessageBox(this, WithBlanks(Tr("请先停止服务！", "Please Stop Service First ！"), 9),
                                 Tr("提示", "Prompt"));
        return;
    }
    Close(true);
}

void CVeltrimDlg::OnShowWindow()
{
    const bool hidden = !IsShown();
    // A window minimized before it was hidden would come back minimized (and go straight
    // back to the tray): it is restored first, while still hidden.
    if (GtkWidget* widget = GetHandle())
        gtk_window_deiconify(GTK_WINDOW(widget));
    if (hidden) {
        ShowWithEffect(wxSHOW_EFFECT_BLEND, 600);
        if (placeBeforeHide_ != wxDefaultPosition && !IsMaximized())
            Move(placeBeforeHide_);
    }
    inTray_ = false;
    Raise();
    if (GtkWidget* widget = GetHandle())
        gtk_window_present_with_time(GTK_WINDOW(widget), gtk_get_current_event_time());
    Refresh();
}

void CVeltrimDlg::OnRemoteConfig()
{
    if (protocol::ServiceRunning.load() == 0)
        return;
    // The one ticked device, on-line; its ID is checked by the dialog itself.
    const std::string id = SelectSingleDevice(SingleDeviceUse::Configure);
    if (id.empty())
        return;
    protocol::EchoFlag = 1;
    remoteConfigDialog.SetDeviceId(id);
    remoteConfigDialog.DoModal(this);
    protocol::EchoFlag = 0;
}

void CVeltrimDlg::OnHideWindow()
{
    if (!IsShown())
        return;
    inTray_ = true;
    HideWithEffect(wxSHOW_EFFECT_BLEND, 500);
}

void CVeltrimDlg::FixRestoredSize()
{
    if (closing_ || !IsShown() || IsMaximized() || IsIconized() || IsFullScreen() || restoredClientSize_ == wxDefaultSize)
        return;
    if (GetClientSize() != restoredClientSize_)
        SetClientSize(restoredClientSize_);
}

namespace {

struct SingleDeviceTexts {
    const char *oneZh, *oneEn, *offlineZh, *offlineEn;
    int offlineEnBlanks;
};

const SingleDeviceTexts& TextsFor(SingleDeviceUse use)
{
    static const SingleDeviceTexts kConfigure{
        "一次只能配置一台设备,请只选中一台设备",
        "Can Not Config Multiple Devices At The Same Time,Please Choose Only One Device", "只能选中在线设备进行配置",
        "Can't Config OffLine Devcie", 0};
    static const SingleDeviceTexts kQuery{
        "一次只能查询一台设备,请只选中一台设备",
        "Can Not Query Multiple Devices At The Same Time,Please Choose Only One Device", "只能选中在线设备进行查询",
        "Can't Query OffLine Device", 1};
    static const SingleDeviceTexts kUpgrade{
        "一次只能升级一台设备,请只选中一台设备",
        "Can Not Upgrade Multiple Devices At The Same Time,Please Choose Only One Device", "只能选中在线设备进行升级",
        "Can't Upgrade Offline Device !", 0};
    switch (use) {
    case SingleDeviceUse::Configure:
        return kConfigure;
    case SingleDeviceUse::Query:
        return kQuery;
    case SingleDeviceUse::Upgrade:
        break;
    }
    return kUpgrade;
}

} // namespace

std::string CVeltrimDlg::SelectSingleDevice(SingleDeviceUse use)
{
    const SingleDeviceTexts& texts = TextsFor(use);
    const wxString prompt = Tr("提示", "Prompt");
    const int ticked = deviceList->GetCheckedItemCount();
    if (ticked == 0) {
        platform::ui::MessageBox(this, WithBlanks(Tr("请先选中一台设备!", "Please Choose A Device First !"), 14), prompt);
        return {};
    }
    if (ticked > 1) {
        platform::ui::MessageBox(this, Tr(texts.oneZh, texts.oneEn), prompt);
        return {};
    }
    const int row = deviceList->GetFirstCheckedItem();
    const wxString state = deviceList->GetItemText(row, 4);
    if (state == wxString::FromUTF8("离线") || state == "Off") {
        platform::ui::MessageBox(
            this, Chinese() ? wxString::FromUTF8(texts.offlineZh) : WithBlanks(texts.offlineEn, texts.offlineEnBlanks),
            prompt);
        return {};
    }
    return deviceList->GetItemText(row, 0).utf8_string();
}

template <class Dialog>
void CVeltrimDlg::RunRoutedDialog(Dialog& dialog, DialogRoute<Dialog>& route)
{
    dialog.OpenFlag = 1;
    if (dialog.Create(this)) {
        // What was made before this opening is carried out first, while no dialog takes it.
        DrainDisplayCalls();
        route.Open(&dialog);
        dialog.ShowModal();
        route.Close();
    }
    dialog.OpenFlag = 0;
}

void CVeltrimDlg::OnDataQuery()
{
    if (protocol::ServiceRunning.load() == 0)
        return;
    const std::string id = SelectSingleDevice(SingleDeviceUse::Query);
    if (id.empty())
        return;
    CQueryDlg dialog;
    dialog.SetDeviceId(id, this);
    RunRoutedDialog(dialog, queryRoute_);
}

void CVeltrimDlg::OnUpgrade()
{
    if (protocol::ServiceRunning.load() == 0)
        return;
    const std::string id = SelectSingleDevice(SingleDeviceUse::Upgrade);
    if (id.empty())
        return;
    CUpgradeDlg dialog;
    dialog.SetDeviceId(id);
    RunRoutedDialog(dialog, upgradeRoute_);
}

void CVeltrimDlg::OnResetDevice()
{
    if (protocol::ServiceRunning.load() == 0)
        return;
    if (deviceList->GetCheckedItemCount() == 0) {
        platform::ui::MessageBox(this, WithBlanks(Tr("请先选中一台设备!", "Please Choose A Device First !"), 14),
                                 Tr("提示", "Prompt"));
        return;
    }
    const wxString question = Chinese() ? WithBlanks(wxString::FromUTF8("确认对选中的设备发送重启命令吗?"), 5)
                                        : wxString("Sure To Send Reset Command To the Selected Device ?");
    if (platform::ui::MessageBox(this, question, "YES", platform::MbYesNo | platform::MbIconInformation) !=
        platform::IdYes)
        return;
    for (int row = 0; row < deviceList->GetItemCount(); ++row) {
        if (!deviceList->IsItemChecked(row))
            continue;
        const wxString state = deviceList->GetItemText(row, 4);
        if (state != wxString::FromUTF8("在线") && state != "Online")
            continue;
        const auto plan = PlanResetDevice(deviceList->GetItemText(row, 0).utf8_string());
        if (plan.refusal == 0)
            protocol::SendToDevice(plan.key, static_cast<uint16_t>(plan.frame.size()), plan.frame.data());
    }
}

void CVeltrimDlg::OnAbout()
{
    // The toolkit's standard about box, modal with this window as its owner.
    wxAboutDialogInfo info;
    info.SetName("Tessaly");
    info.SetVersion("V1.3.0");
    if (appIcon.IsOk())
        info.SetIcon(appIcon);
    wxGenericAboutDialog about(info, this);
    about.ShowModal();
}

void CVeltrimDlg::CopyCheckedIdToSendPage()
{
    const int row = deviceList->GetFirstCheckedItem();
    sendPage->SetDeviceId(row >= 0 ? deviceList->GetItemText(row, 0).utf8_string() : std::string());
}

// ---- layout -------------------------------------------------------------------------------

void CVeltrimDlg::OnVerticalSplitterMoved(int delta)
{
    CSplitterControl::ResizeWidth(LogPane, delta, 1);
    CSplitterControl::ResizeWidth(deviceList, -delta, 2);
    CSplitterControl::ResizeWidth(pageTab, -delta, 2);
    if (horizontalBar)
        CSplitterControl::ResizeWidth(horizontalBar, -delta, 2);
    Refresh();
    Update();
    PlacePages();
}

void CVeltrimDlg::OnHorizontalSplitterMoved(int delta)
{
    CSplitterControl::ResizeHeight(deviceList, delta, 3);
    CSplitterControl::ResizeHeight(pageTab, -delta, 4);
    Refresh();
    Update();
    PlacePages();
}

void CVeltrimDlg::RelayoutMaximized()
{
    Relayout(true);
}

void CVeltrimDlg::RelayoutRestored()
{
    Relayout(false);
}

void CVeltrimDlg::Relayout(bool maximized)
{
    const wxSize size = client_->GetClientSize();
    const int W = size.x, H = size.y;
    if (clientWidth <= 0 || clientHeight <= 0 || W <= 0 || H <= 0)
        return;
    const float sx = static_cast<float>(W) / static_cast<float>(clientWidth);
    const float sy = static_cast<float>(H) / static_cast<float>(clientHeight);
    const int half = H / 2;

    Edges e = EdgesOf(LogPane);
    MoveTo(LogPane, {e.left, e.top, e.right, static_cast<int>(static_cast<float>(e.bottom) * sy)});
    e = EdgesOf(deviceList);
    MoveTo(deviceList, {e.left, e.top, static_cast<int>(static_cast<float>(e.right) * sx), half - 7});
    e = EdgesOf(pageTab);
    MoveTo(pageTab, {e.left, half + 5, static_cast<int>(static_cast<float>(e.right) * sx), H - (maximized ? 15 : 13)});
    if (horizontalBar) {
        e = EdgesOf(horizontalBar);
        MoveTo(horizontalBar, {e.left, half - 2, W - (maximized ? 18 : 14), half + 3});
    }
    if (verticalBar) {
        e = EdgesOf(verticalBar);
        MoveTo(verticalBar, {e.left, e.top, e.right, H - (maximized ? 15 : 12)});
    }
    if (toolBar)
        toolBar->SetSize(0, 0, W, toolBar->GetBestSize().y);
    PlacePages();
    clientWidth = W;
    clientHeight = H;
}

} // namespace console

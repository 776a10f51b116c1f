#include "console/ui/VeltrimDlg.h"

#include <set>

#include <wx/display.h>
#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/filefn.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>

#include "console/Settings.h"
#include "console/ui/CenterCount.h"
#include "console/ui/ConfigDlg.h"
#include "console/ui/DataPages.h"
#include "console/ui/PageKeys.h"
#include "console/ui/SetDlg.h"
#include "console/ui/Tr.h"
#include "console/ui/UpdateDlg.h"
#include "platform/sys/Library.h"
#include "platform/sys/Language.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Resources.h"
#include "protocol/DeviceTable.h"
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
    //    maximizing and restoring.
    if (!wxFrame::Create(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                         wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxCLOSE_BOX))
        return false;
    client_ = new wxPanel();
    if (!platform::ui::LoadPanelTemplate(*client_, this, kTemplate)) {
        delete client_;
        client_ = new wxPanel(this);
    }
    SetClientSize(client_->GetSize());
    LogPane = platform::ui::Control<wxTextCtrl>(client_, kLogPaneId);
    if (LogPane)
        LogPane->SetForegroundColour(wxColour(138, 43, 226));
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
    IniPath = MakeIniPath(programDirectory_.empty() ? platform::ProgramDirectory() : programDirectory_);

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

    // 16. The size the layout was made for.
    const wxSize size = client_->GetClientSize();
    clientWidth = size.x;
    clientHeight = size.y;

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

    // Enable rules: start and settings while stopped, stop while running.
    const auto whileStopped = [this](wxUpdateUIEvent& e) { e.Enable(service && service->OnUpdateStartService()); };
    Bind(wxEVT_UPDATE_UI, whileStopped, CommandWxId(IdStartService));
    Bind(wxEVT_UPDATE_UI, whileStopped, CommandWxId(IdServiceSetting));
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(service && service->OnUpdateStopService()); },
         CommandWxId(IdStopService));
    // Remote configuration, query, restart, upgrade and about have no dialog yet.
    for (int id : {IdRemoteConfig, IdDataQuery, IdResetDevice, IdUpgrade, IdAbout})
        Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(false); }, CommandWxId(id));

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
        if (!e.IsIconized() || !trayIcon.IsShown())
            return;
        CallAfter([this] {
            Iconize(false);
            ShowBalloon(Tr("程序已最小化，右键此处显示菜单...", "Program minimized, Right-click here to show menu..."),
                        "Tessaly", 1000);
        });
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
    LogPane->ChangeValue(FromGbk(LogText.Text()));
    LogPane->SetInsertionPointEnd();
    LogPane->ShowPosition(LogPane->GetLastPosition());
}

wxString CVeltrimDlg::ShownLog() const
{
    return LogPane ? LogPane->GetValue() : wxString();
}

// ---- the display interface ------------------------------------------------------------

// The query, upgrade and remote-configuration dialogs do not exist yet: their calls
// have nowhere to go.
void CVeltrimDlg::AddQueryLog(std::string) {}
void CVeltrimDlg::AppendUpgradeLog(std::string) {}
void CVeltrimDlg::AppendConfigLog(std::string) {}
void CVeltrimDlg::SetQueryCounterText(std::string) {}
void CVeltrimDlg::SetUpgradeVersionText(std::string) {}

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
        return nullptr;
    }
    return nullptr;
}

void CVeltrimDlg::AppendListRow(protocol::ReportList list, std::vector<std::string> row, int clearAtRows)
{
    PostToUi([this, list, row = std::move(row), clearAtRows] {
        CReportCtrl* target = ListOf(list);
        if (!target)
            return;
        if (clearAtRows > 0 && target->GetItemCount() >= clearAtRows)
            target->DeleteAllItems();
        std::vector<wxString> texts;
        texts.reserve(row.size());
        for (const auto& text : row)
            texts.push_back(FromGbk(text));
        target->InsertItem(target->GetItemCount(), texts);
    });
}

void CVeltrimDlg::SetAllDeviceStates(std::string stateText)
{
    PostToUi([this, stateText = std::move(stateText)] {
        const wxString text = FromGbk(stateText);
        for (int r = 0; r < deviceList->GetItemCount(); ++r)
            deviceList->SetItemText(r, 4, text);
    });
}

void CVeltrimDlg::UpdateDeviceRow(std::vector<std::string> row)
{
    PostToUi([this, row = std::move(row)] {
        if (row.empty())
            return;
        const wxString id = FromGbk(row[0]);
        for (int r = 0; r < deviceList->GetItemCount(); ++r) {
            if (deviceList->GetItemText(r, 0) == id) {
                for (size_t c = 1; c < row.size(); ++c)
                    deviceList->SetItemText(r, static_cast<int>(c), FromGbk(row[c]));
                return;
            }
        }
        std::vector<wxString> texts;
        for (const auto& text : row)
            texts.push_back(FromGbk(text));
        deviceList->InsertItem(deviceList->GetItemCount(), texts);
    });
}

void CVeltrimDlg::UpdateConfigDeviceList(std::string idText, protocol::DeviceListOp op)
{
    PostToUi([this, idText = std::move(idText), op] {
        sendPage->UpdateDeviceList(platform::GbkToUtf8(idText), static_cast<int>(op));
    });
}

void CVeltrimDlg::UpdateRelayDeviceList(std::string idText, protocol::DeviceListOp op)
{
    PostToUi([this, idText = std::move(idText), op] {
        controlPage->UpdateDeviceList(platform::GbkToUtf8(idText), static_cast<int>(op));
    });
}

void CVeltrimDlg::ClearDeviceCombos()
{
    PostToUi([this] {
        sendPage->ClearDeviceList();
        controlPage->ClearDeviceList();
    });
}

void CVeltrimDlg::ShowServiceCounters(int onlineCount)
{
    PostToUi([this, onlineCount] {
        countPage->deviceCountEdit->ChangeValue(wxString::Format("%d", deviceList->GetItemCount()));
        countPage->onlineCountEdit->ChangeValue(wxString::Format("%d", onlineCount));
        countPage->returnRecordCountEdit->ChangeValue(wxString::Format("%d", returnPage->returnList->GetItemCount()));
        countPage->alarmRecordCountEdit->ChangeValue(wxString::Format("%d", alarmPage->alarmList->GetItemCount()));
    });
}

void CVeltrimDlg::SetOnlineCount(int onlineCount)
{
    PostToUi([this, onlineCount] { countPage->onlineCountEdit->ChangeValue(wxString::Format("%d", onlineCount)); });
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
        platform::ui::MessageBox(this, WithBlanks(Tr("请先停止服务！", "Please Stop Service First ！"), 9),
                                 Tr("提示", "Prompt"));
        return;
    }
    Close(true);
}

void CVeltrimDlg::OnShowWindow()
{
    if (IsIconized())
        Iconize(false);
    ShowWithEffect(wxSHOW_EFFECT_BLEND, 600);
    Raise();
    Refresh();
}

void CVeltrimDlg::OnHideWindow()
{
    HideWithEffect(wxSHOW_EFFECT_BLEND, 500);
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

// The main window's start-up (CVeltrimDlg::OnInitDialog): its steps in their order.
#include "console/ui/Tr.h"
#include "console/ui/VeltrimDlg.h"

#include <algorithm>

#include <gtk/gtk.h>

#include <wx/display.h>
#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/settings.h>

#include "console/Settings.h"
#include "console/UpgradePassword.h"
#include "console/ui/CenterCount.h"
#include "console/ui/ConfigDlg.h"
#include "console/ui/DataPages.h"
#include "console/ui/MenuResources.h"
#include "console/ui/PageKeys.h"
#include "console/ui/UpdateDlg.h"
#include "console/ui/ids/MainWindowIds.h"
#include "console/ui/ids/MenuIds.h"
#include "controls/ReportCtrl.h"
#include "controls/SplitterControl.h"
#include "controls/TrueColorToolBar.h"
#include "platform/sys/Language.h"
#include "platform/sys/Library.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Resources.h"
#include "protocol/Text.h"
#include "protocol/Transport.h"

namespace console {
namespace {

constexpr int kToolButtonWidth = 48;
constexpr int kToolButtonHeight = 47;
constexpr unsigned kToolNormalImages = 132;
constexpr unsigned kToolDisabledImages = 131;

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

void ErrorBox(wxWindow* owner, const char* text)
{
    platform::ui::MessageBox(owner, text, "Error", platform::MbIconError);
}

} // namespace

bool CVeltrimDlg::OnInitDialog()
{
    platform::ui::AssertUiThread();
    if (!CreateFrame() || !BuildTemplateControls())
        return false;
    ChooseLanguage();
    LocateSettingsFile();
    if (!BuildPages())
        return false;
    // No about entry goes into a system menu: on this desktop the window menu is the
    // window manager's. The about command is in the menu bar and on the toolbar.
    LoadMenuBar();
    SetIconAndTitle();
    BuildSplitters();
    BuildDeviceList();
    // A toolbar that failed is reported and the start-up goes on: the settings and the
    // UDP binding must not depend on the toolbar's images.
    if (!BuildToolBar())
        AddLog(protocol::Pick("工具栏创建失败", "Toolbar Could Not Be Created").c_str());
    CreateService();
    ShowFirstPage();
    RecordLayoutSize();
    BindLayoutAndStateHandlers();
    ReadSettings();
    BindCommands();
    // Without the UDP library the window stays where it is and gets no tray icon.
    if (!protocol::BindUdpLibrary(this))
        return false;
    CentreOnScreen();
    states_.AddTrayIcon(appIcon, TitleText());
    return true;
}

bool CVeltrimDlg::CreateFrame()
{
    // The size changes only by maximizing and restoring. The frame keeps a sizing border
    // for the window manager, which could not maximize it otherwise, but shows no sizing
    // handle, and a restored window keeps the template's size (MainWindowStates).
    if (!wxFrame::Create(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                         wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxCLOSE_BOX | wxRESIZE_BORDER))
        return false;
    if (GtkWidget* widget = GetHandle()) {
        gtk_widget_realize(widget);
        if (GdkWindow* frame = gtk_widget_get_window(widget))
            gdk_window_set_decorations(frame, static_cast<GdkWMDecoration>(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU |
                                                                           GDK_DECOR_MINIMIZE | GDK_DECOR_MAXIMIZE));
    }
    parts_.client = new wxPanel();
    if (!platform::ui::LoadPanelTemplate(*parts_.client, this, ids::mainwindow::kTemplate)) {
        delete parts_.client;
        parts_.client = new wxPanel(this);
    }
    SetClientSize(parts_.client->GetSize());
    return true;
}

bool CVeltrimDlg::BuildTemplateControls()
{
    wxPanel* client = parts_.client;
    // The log pane breaks long lines wherever it must, but shows only the characters it
    // was given: the toolkit's own text view would add a hyphen at a break inside a word,
    // and device data would then seem to hold '-'. It takes the template's place.
    if (wxWindow* placeholder = platform::ui::FindControl(client, ids::mainwindow::IdLogPane)) {
        auto* pane = new wxRichTextCtrl(client, placeholder->GetId(), wxEmptyString, placeholder->GetPosition(),
                                        placeholder->GetSize(), wxRE_MULTILINE | wxRE_READONLY | wxVSCROLL | wxBORDER_SUNKEN,
                                        wxDefaultValidator, placeholder->GetName());
        pane->MoveAfterInTabOrder(placeholder);
        placeholder->Destroy();
        pane->SetFont(client->GetFont());
        wxRichTextAttr style;
        style.SetTextColour(wxColour(138, 43, 226));
        pane->SetBasicStyle(style);
        pane->SetForegroundColour(wxColour(138, 43, 226));
        pane->SetBackgroundColour(client->GetBackgroundColour());
        parts_.LogPane = pane;
    }
    parts_.pageTab = platform::ui::Control<wxNotebook>(client, ids::mainwindow::IdPageTab);
    if (auto* placeholder = platform::ui::FindControl(client, ids::mainwindow::IdDeviceList)) {
        auto* list = new CReportCtrl();
        if (list->Attach(placeholder))
            parts_.deviceList = list;
        else
            delete list;
    }
    if (!parts_.LogPane || !parts_.pageTab || !parts_.deviceList) {
        ErrorBox(this, "The main window's template 102 is incomplete.");
        return false;
    }
    return true;
}

void CVeltrimDlg::ChooseLanguage()
{
    // Once for the whole run, before any text is chosen.
    protocol::LanguageFlag = platform::LanguageFlagFor(platform::SystemDefaultLangId());
}

void CVeltrimDlg::LocateSettingsFile()
{
    const std::string directory = programDirectory_.empty() ? platform::ProgramDirectory() : programDirectory_;
    IniPath = MakeIniPath(directory);
    UpgradePasswordPath = UpgradePasswordPathIn(directory);
}

bool CVeltrimDlg::BuildPages()
{
    static const char* const kZh[] = {"RTU返回数据", "发送透传数据", "光耦输出与继电器控制", "RTU报警信息",
                                      "中心服务信息"};
    static const char* const kEn[] = {"RTU Return Data", "Send Trans Data", "Optocoupler and Relay Control",
                                      "RTU Alarm Info", "Center Service Information"};
    // Created in this order, each running its own start-up, and tabbed in tab order.
    wxNotebook* tab = parts_.pageTab;
    bool ok = (parts_.returnPage = new CShowDlg())->Create(tab);
    ok &= (parts_.sendPage = new CConfigDlg())->Create(tab);
    ok &= (parts_.alarmPage = new CAlarmDlg())->Create(tab);
    ok &= (parts_.controlPage = new CUpdateDlg())->Create(tab);
    ok &= (parts_.countPage = new CCenterCount())->Create(tab);
    wxWindow* const byTab[] = {parts_.returnPage, parts_.sendPage, parts_.controlPage, parts_.alarmPage,
                               parts_.countPage};
    for (int i = 0; i < 5; ++i)
        tab->AddPage(byTab[i], Tr(kZh[i], kEn[i]), i == 0);
    // A page without its controls could not show the engine's calls: the window cannot
    // run without it.
    if (!ok)
        ErrorBox(this, "A page template of the main window is incomplete.");
    return ok;
}

void CVeltrimDlg::LoadMenuBar()
{
    mainMenu = LoadMenuBarResource(Chinese() ? ids::menus::kMenuBarChinese : ids::menus::kMenuBarEnglish);
    if (mainMenu)
        SetMenuBar(mainMenu);
    else
        AddLog(protocol::Pick("菜单加载失败", "Menu Could Not Be Loaded").c_str());
    // The menu bar takes its height from the frame: the template's area keeps its size.
    SetClientSize(parts_.client->GetSize());
}

void CVeltrimDlg::SetIconAndTitle()
{
    if (appIcon.IsOk())
        SetIcon(appIcon);
    SetTitle(TitleText());
}

void CVeltrimDlg::BuildSplitters()
{
    const auto create = [this](int id, int before, int after) -> CSplitterControl* {
        wxWindow* placeholder = platform::ui::FindControl(parts_.client, id);
        if (!placeholder)
            return nullptr;
        const wxRect rect = placeholder->GetRect();
        placeholder->Destroy();
        auto* bar = new CSplitterControl();
        if (!bar->CreateBar(0, rect, parts_.client, id)) {
            delete bar;
            return nullptr;
        }
        bar->SetDragRange(before, after);
        return bar;
    };
    parts_.verticalBar = create(ids::mainwindow::IdVerticalBar, 80, 80);
    parts_.horizontalBar = create(ids::mainwindow::IdHorizontalBar, 230, 160);
}

void CVeltrimDlg::BuildDeviceList()
{
    CReportCtrl* list = parts_.deviceList;
    // Images of 1 x 18 pixels, none drawn, make every row 18 pixels high.
    list->AssignImageList(new wxImageList(1, 18, false, 0), wxIMAGE_LIST_SMALL);
    list->SetForegroundColour(wxColour(0, 0, 205));
    list->SetTextColour(wxColour(0, 0, 205));
    list->SetBackgroundColour(wxColour(205, 197, 191));
    list->SetGridLines(true);
    list->SetCheckboxes(true);
    list->SetFullRowSelect(true);
    static constexpr ColumnText kColumns[] = {
        {"设备ID号", 90, "Device ID", 90},         {"登陆时间", 150, "Login Time", 150},
        {"最后更新时间", 150, "Refresh Time", 150}, {"SIM 号码", 130, "SIM Card Number", 140},
        {"是否在线", 80, "Online State", 120},
    };
    InsertColumns(list, kColumns);
    SwallowEnterAndEscape(parts_.client);
}

bool CVeltrimDlg::BuildToolBar()
{
    auto* bar = new CTrueColorToolBar(parts_.client, wxID_ANY, wxPoint(0, 0), wxDefaultSize, wxTB_HORIZONTAL | wxTB_FLAT);
    parts_.toolBar = bar;
    bar->SetToolBitmapSize(wxSize(kToolButtonWidth, kToolButtonHeight));
    // Each button gets a blank image of its size until the colour images are loaded.
    wxImage blank(kToolButtonWidth, kToolButtonHeight);
    blank.SetRGB(wxRect(0, 0, kToolButtonWidth, kToolButtonHeight), 212, 208, 200);
    const wxBitmap placeholder(blank);
    for (const auto& button : kToolButtons)
        bar->AddTool(CommandWxId(button.id), wxEmptyString, placeholder, Tr(button.zh, button.en));
    bar->Realize();
    const bool images = bar->LoadColorImages(kToolButtonWidth, kToolNormalImages, kToolNormalImages, kToolDisabledImages);
    bar->SetSize(0, 0, parts_.client->GetClientSize().x, bar->GetBestSize().y);
    return images;
}

void CVeltrimDlg::CreateService()
{
    protocol::ServiceRunning = 0;
    service = std::make_unique<protocol::ServiceControl>(
        *this, protocol::RefreshTimerControl{
                   [this](int id, int periodMs) { timers_.Set(id, static_cast<unsigned>(periodMs)); },
                   [this](int id) { timers_.Kill(id); }});
}

void CVeltrimDlg::ShowFirstPage()
{
    layout_.PlacePages();
    parts_.pageTab->SetSelection(TabReturn);
}

void CVeltrimDlg::RecordLayoutSize()
{
    // The size the layout was made for, which the restored window keeps.
    layout_.RecordClientSize();
    states_.RecordRestoredSize();
}

void CVeltrimDlg::BindLayoutAndStateHandlers()
{
    // From here on the layout follows the window's size and its bars, and the states
    // follow maximize, restore and the tray.
    layout_.Bind();
    states_.Bind();
}

void CVeltrimDlg::ReadSettings()
{
    const auto settings = ReadServiceSettings(IniPath);
    const bool tcp = TcpModeFromFlagText(settings.serverFlagText) != 0;
    ApplyServiceSettings(settings.portText, settings.offTimeText, tcp);
    ShowServiceSettings(tcp, settings.portText);
}

void CVeltrimDlg::ShowServiceSettings(bool tcp, const std::string& portText)
{
    parts_.countPage->ShowService(ServiceModeText(tcp), wxString::FromUTF8(portText));
}

void CVeltrimDlg::CentreOnScreen()
{
    const wxRect screen = wxDisplay(this).GetGeometry();
    const wxSize window = GetSize();
    const int captionButton = std::max(0, wxSystemSettings::GetMetric(wxSYS_CAPTION_Y, this));
    Move(screen.x + screen.width / 2 - window.x / 2, screen.y + screen.height / 2 - window.y / 2 + captionButton);
}

} // namespace console

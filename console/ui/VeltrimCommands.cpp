// The main window's commands: the menu bar, the toolbar and the tray menu, their enable
// rules, and the close rule.
#include "console/ui/Tr.h"
#include "console/ui/VeltrimDlg.h"

#include <wx/aboutdlg.h>
#include <wx/generic/aboutdlgg.h>

#include "console/Payloads.h"
#include "console/Settings.h"
#include "console/ui/CenterCount.h"
#include "console/ui/ConfigDlg.h"
#include "console/ui/DataPages.h"
#include "console/ui/QueryDlg.h"
#include "console/ui/SetDlg.h"
#include "console/ui/UpgradeDlg.h"
#include "console/ui/WithBlanks.h"
#include "controls/ReportCtrl.h"
#include "platform/ui/MessageBoxes.h"
#include "protocol/Transport.h"

namespace console {
namespace {

bool ServiceRuns()
{
    return protocol::ServiceRunning.load() != 0;
}

wxString PromptCaption()
{
    return Tr("提示", "Prompt");
}

void NoDeviceBox(wxWindow* owner)
{
    platform::ui::MessageBox(owner, WithBlanks(Tr("请先选中一台设备!", "Please Choose A Device First !"), 14),
                             PromptCaption());
}

// One use's refusal texts in both languages, as UTF-8. The blanks count goes to WithBlanks with
// the English off-line text; the Chinese one is shown as it stands.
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
    // Upgrade leaves the switch for the return below it, so a value outside the enum gets the
    // upgrade texts too.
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

void CVeltrimDlg::BindCommands()
{
    // Takes a plain member function and drops the event. A toolbar click arrives as wxEVT_MENU as
    // well, so a menu entry and a tool with the same CommandWxId share one binding and one
    // handler.
    const auto command = [this](int id, void (CVeltrimDlg::*handler)()) {
        Bind(wxEVT_MENU, [this, handler](wxCommandEvent&) { (this->*handler)(); }, CommandWxId(id));
    };
    command(IdStartService, &CVeltrimDlg::OnStartService);
    command(IdStopService, &CVeltrimDlg::OnStopService);
    command(IdServiceSetting, &CVeltrimDlg::OnServiceSetting);
    command(IdClearLog, &CVeltrimDlg::OnClearLog);
    command(IdClearReturnList, &CVeltrimDlg::OnClearReturnList);
    command(IdClearAlarmList, &CVeltrimDlg::OnClearAlarmList);
    command(IdExit, &CVeltrimDlg::OnExit);
    command(IdShowWindow, &CVeltrimDlg::OnShowWindow);
    command(IdHideWindow, &CVeltrimDlg::OnHideWindow);
    command(IdRemoteConfig, &CVeltrimDlg::OnRemoteConfig);
    command(IdDataQuery, &CVeltrimDlg::OnDataQuery);
    command(IdUpgrade, &CVeltrimDlg::OnUpgrade);
    command(IdResetDevice, &CVeltrimDlg::OnResetDevice);
    command(IdAbout, &CVeltrimDlg::OnAbout);
    BindEnableRules();
    Bind(wxEVT_CLOSE_WINDOW, &CVeltrimDlg::OnClose, this);
}

// The toolkit asks these rules again and again through update events, so the controls follow the
// service's state and no handler has to enable or grey them. While there is no service object,
// start, stop and settings are all disabled.
void CVeltrimDlg::BindEnableRules()
{
    // Start and settings while stopped; stop, remote configuration, query, restart and
    // upgrade while the service runs; about always (no rule).
    const auto whileStopped = [this](wxUpdateUIEvent& e) { e.Enable(service && service->OnUpdateStartService()); };
    Bind(wxEVT_UPDATE_UI, whileStopped, CommandWxId(IdStartService));
    Bind(wxEVT_UPDATE_UI, whileStopped, CommandWxId(IdServiceSetting));
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(service && service->OnUpdateStopService()); },
         CommandWxId(IdStopService));
    for (int id : {IdRemoteConfig, IdDataQuery, IdResetDevice, IdUpgrade})
        Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(ServiceRuns()); }, CommandWxId(id));
}

// A close that can be vetoed is refused while the service runs. One that cannot be vetoed goes
// through, and the destructor then ends the service by resetting it.
void CVeltrimDlg::OnClose(wxCloseEvent& event)
{
    platform::ui::AssertUiThread();
    if (ServiceRuns() && event.CanVeto()) {
        platform::ui::MessageBox(this, WithBlanks(Tr("请先停止服务！", "Please Stop Service First！"), 13),
                                 PromptCaption());
        event.Veto();
        return;
    }
    // From here on DrainDisplayCalls returns at once and AddLog no longer touches the pane. The
    // flag, the lifetime and the timers come before Destroy because the toolkit deletes a
    // top-level window later, and events can still arrive until then.
    closing_ = true;
    lifetime_.Close();
    timers_.KillAll();
    states_.Close();
    Destroy();
}

void CVeltrimDlg::OnStartService()
{
    platform::ui::AssertUiThread();
    // The rule is asked again because the enabled look is refreshed by update events and can lag
    // behind the service's state.
    if (service && service->OnUpdateStartService())
        service->OnStartService();
}

void CVeltrimDlg::OnStopService()
{
    platform::ui::AssertUiThread();
    if (service && service->OnUpdateStopService())
        service->OnStopService();
}

void CVeltrimDlg::OnServiceSetting()
{
    platform::ui::AssertUiThread();
    if (ServiceRuns())
        return;
    CSetDlg dialog;
    if (!dialog.Create(this) || dialog.ShowModal() != wxID_OK)
        return;
    // Reached on OK alone; a cancelled dialog changes nothing. The same mode and port text go to
    // the settings and to the count page, so the two agree.
    ApplyServiceSettings(dialog.portText, dialog.offTimeText, dialog.tcpChosen != 0);
    ShowServiceSettings(dialog.tcpChosen != 0, dialog.portText);
}

void CVeltrimDlg::OnClearLog()
{
    platform::ui::AssertUiThread();
    // The buffer is emptied first because ShowLogNow rebuilds the pane from it; the other order
    // would show the old text again.
    LogText.Clear();
    ShowLogNow();
}

void CVeltrimDlg::OnClearReturnList()
{
    platform::ui::AssertUiThread();
    parts_.returnPage->ReturnList()->DeleteAllItems();
    parts_.countPage->SetFigure(CCenterCount::Figure::ReturnRecords, 0);
}

void CVeltrimDlg::OnClearAlarmList()
{
    platform::ui::AssertUiThread();
    parts_.alarmPage->AlarmList()->DeleteAllItems();
    parts_.countPage->SetFigure(CCenterCount::Figure::AlarmRecords, 0);
}

void CVeltrimDlg::OnExit()
{
    platform::ui::AssertUiThread();
    if (ServiceRuns()) {
        // The refusal is read on the window, which comes back from the tray for it: the
        // operator has to stop the service there.
        if (!IsShown() || IsIconized())
            OnShowWindow();
        platform::ui::MessageBox(this, WithBlanks(Tr("请先停止服务！", "Please Stop Service First ！"), 9),
                                 PromptCaption());
        return;
    }
    // A forced close cannot be vetoed, so OnClose would skip its own refusal; that is why the
    // service is checked above first.
    Close(true);
}

void CVeltrimDlg::OnShowWindow()
{
    platform::ui::AssertUiThread();
    states_.ShowWindow();
}

void CVeltrimDlg::OnHideWindow()
{
    platform::ui::AssertUiThread();
    states_.HideWindow();
}

// Counts ticked boxes, not highlighted rows. Two ticked rows give the "one device" box, and one
// ticked row reading "Off" gives the off-line box. Callers take an empty result as the order to
// stop, since the operator has been told already.
std::string CVeltrimDlg::SelectSingleDevice(SingleDeviceUse use)
{
    platform::ui::AssertUiThread();
    const SingleDeviceTexts& texts = TextsFor(use);
    CReportCtrl* list = parts_.deviceList;
    const int ticked = list->GetCheckedItemCount();
    if (ticked == 0) {
        NoDeviceBox(this);
        return {};
    }
    if (ticked > 1) {
        platform::ui::MessageBox(this, Tr(texts.oneZh, texts.oneEn), PromptCaption());
        return {};
    }
    const int row = list->GetFirstCheckedItem();
    // Column 4 is the on-line state and column 0 the device ID, as BuildDeviceList inserts them.
    // The state is compared with its wording in both languages.
    const wxString state = list->GetItemText(row, 4);
    if (state == wxString::FromUTF8("离线") || state == "Off") {
        platform::ui::MessageBox(
            this, Chinese() ? wxString::FromUTF8(texts.offlineZh) : WithBlanks(texts.offlineEn, texts.offlineEnBlanks),
            PromptCaption());
        return {};
    }
    // Not checked here: each dialog checks the ID itself.
    return list->GetItemText(row, 0).utf8_string();
}

template <class Dialog>
void CVeltrimDlg::RunRoutedDialog(Dialog& dialog, DialogRoute<Dialog>& route)
{
    dialog.OpenFlag = 1;
    if (dialog.Create(this)) {
        // What was made before this opening is carried out first, while no dialog takes it.
        DrainDisplayCalls();
        route.Open(&dialog);
        // The modal loop keeps handling events, so batches go on running and reach the dialog
        // through the route. The route is closed right after it because the callers' dialogs are
        // locals that die soon after this returns.
        dialog.ShowModal();
        route.Close();
    }
    // Also reached when Create failed, so the flag never stays set without a dialog.
    dialog.OpenFlag = 0;
}

void CVeltrimDlg::OnRemoteConfig()
{
    platform::ui::AssertUiThread();
    if (!ServiceRuns())
        return;
    const std::string id = SelectSingleDevice(SingleDeviceUse::Configure);
    if (id.empty())
        return;
    // The flag is set around the whole modal run. The dialog is a member, not a local as in the
    // other commands, because AppendConfigLog asks it for its current opening from any thread.
    protocol::EchoFlag = 1;
    remoteConfigDialog.SetDeviceId(id);
    remoteConfigDialog.DoModal(this);
    protocol::EchoFlag = 0;
}

void CVeltrimDlg::OnDataQuery()
{
    platform::ui::AssertUiThread();
    if (!ServiceRuns())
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
    platform::ui::AssertUiThread();
    if (!ServiceRuns())
        return;
    const std::string id = SelectSingleDevice(SingleDeviceUse::Upgrade);
    if (id.empty())
        return;
    CUpgradeDlg dialog;
    // Names the device whose answers are let through, so it comes before RunRoutedDialog sets the
    // open flag; otherwise the flag would be up with an earlier device's name.
    dialog.SetDeviceId(id);
    RunRoutedDialog(dialog, upgradeRoute_);
}

// Unlike the single-device commands it takes several ticked rows. With rows 0 and 2 ticked and
// "Online" and row 1 ticked and "Off", two frames are sent and row 1 is passed over.
void CVeltrimDlg::OnResetDevice()
{
    platform::ui::AssertUiThread();
    if (!ServiceRuns())
        return;
    CReportCtrl* list = parts_.deviceList;
    if (list->GetCheckedItemCount() == 0) {
        NoDeviceBox(this);
        return;
    }
    const wxString question = Chinese() ? WithBlanks(wxString::FromUTF8("确认对选中的设备发送重启命令吗?"), 5)
                                        : wxString("Sure To Send Reset Command To the Selected Device ?");
    if (platform::ui::MessageBox(this, question, "YES", platform::MbYesNo | platform::MbIconInformation) !=
        platform::IdYes)
        return;
    // Ticks and states are read after the answer, so a device that went off-line while the box was
    // open is left out.
    for (int row = 0; row < list->GetItemCount(); ++row) {
        if (!list->IsItemChecked(row))
            continue;
        const wxString state = list->GetItemText(row, 4);
        if (state != wxString::FromUTF8("在线") && state != "Online")
            continue;
        // A row whose ID does not check is skipped without a word.
        const auto plan = PlanResetDevice(list->GetItemText(row, 0).utf8_string());
        if (plan.refusal == 0)
            protocol::SendToDevice(plan.key, static_cast<uint16_t>(plan.frame.size()), plan.frame.data());
    }
}

void CVeltrimDlg::OnAbout()
{
    platform::ui::AssertUiThread();
    // The toolkit's standard about box, modal with this window as its owner.
    wxAboutDialogInfo info;
    info.SetName("Tessaly");
    info.SetVersion("V1.3.0");
    if (appIcon.IsOk())
        info.SetIcon(appIcon);
    wxGenericAboutDialog about(info, this);
    about.ShowModal();
}

// With rows 2 and 5 ticked, row 2's ID is copied, whatever its on-line state. With none ticked the
// row is negative and the field gets an empty ID.
void CVeltrimDlg::CopyCheckedIdToSendPage()
{
    platform::ui::AssertUiThread();
    const int row = parts_.deviceList->GetFirstCheckedItem();
    parts_.sendPage->SetDeviceId(row >= 0 ? parts_.deviceList->GetItemText(row, 0).utf8_string() : std::string());
}

} // namespace console

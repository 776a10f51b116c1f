#include "console/ui/UpgradeDlg.h"

#include <wx/button.h>
#include <wx/valtext.h>

#include "console/Payloads.h"
#include "console/UpgradePassword.h"
#include "console/ui/ControlLabels.h"
#include "console/ui/DialogLog.h"
#include "console/ui/GbkText.h"
#include "console/ui/PageKeys.h"
#include "console/ui/Tr.h"
#include "console/ui/WithBlanks.h"
#include "console/ui/ids/PasswordDlgIds.h"
#include "console/ui/ids/UpgradeDlgIds.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiThreadCheck.h"
#include "protocol/Transport.h"

namespace console {
namespace {

// The plan must have been accepted: both callers test its refusal before they come here.
void Send(const SendPlan& plan)
{
    protocol::SendToDevice(plan.key, static_cast<uint16_t>(plan.frame.size()), plan.frame.data());
}

} // namespace

// ---- the password prompt ------------------------------------------------------------------

bool CPasswordDlg::Create(wxWindow* parent)
{
    platform::ui::AssertUiThread();
    if (!platform::ui::LoadDialogTemplate(*this, parent, ids::passworddlg::kTemplate))
        return false;
    passwordEdit = platform::ui::Control<wxTextCtrl>(this, ids::passworddlg::IdPasswordEdit);
    if (!passwordEdit)
        return false;
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        passwordText = passwordEdit->GetValue().utf8_string();
        passwordEdit->ChangeValue(wxString());
        EndModal(wxID_OK);
    }, wxID_OK);
    OnInitDialog();
    return true;
}

void CPasswordDlg::OnInitDialog()
{
    platform::ui::AssertUiThread();
    if (!Chinese()) {
        SetTitle("Password");
        SetControlLabels(this, {{ids::passworddlg::IdPasswordLabel, "Input Upgrade Password:"},
                                {wxID_OK, "OK"},
                                {wxID_CANCEL, "Cancel"}});
    }
    passwordEdit->SetFocus();
}

// ---- the upgrade dialog -----------------------------------------------------------------

bool CUpgradeDlg::Create(wxWindow* parent)
{
    platform::ui::AssertUiThread();
    using platform::ui::Control;
    namespace upgrade = ids::upgradedlg;
    if (!platform::ui::LoadDialogTemplate(*this, parent, upgrade::kTemplate))
        return false;
    serverIpCtrl = Control<wxTextCtrl>(this, upgrade::IdServerIpEdit);
    protocolCombo = Control<wxChoice>(this, upgrade::IdProtocolCombo);
    serverPortCombo = Control<wxComboBox>(this, upgrade::IdServerPortCombo);
    versionNameEdit = Control<wxTextCtrl>(this, upgrade::IdVersionNameEdit);
    logEdit = Control<wxTextCtrl>(this, upgrade::IdLogEdit);
    currentIdEdit = Control<wxTextCtrl>(this, upgrade::IdDeviceIdEdit);
    appVersionEdit = Control<wxTextCtrl>(this, upgrade::IdAppVersionEdit);
    if (!serverIpCtrl || !protocolCombo || !serverPortCombo || !versionNameEdit || !logEdit || !currentIdEdit ||
        !appVersionEdit)
        return false;
    // An address field: four numbers and their dots, nothing else.
    wxTextValidator address(wxFILTER_INCLUDE_CHAR_LIST);
    address.SetCharIncludes("0123456789.");
    serverIpCtrl->SetValidator(address);
    serverIpCtrl->SetMaxLength(15);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSetupAndUpgrade(); }, wxID_OK);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnQueryVersion(); }, upgrade::IdQueryVersion);
    Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
        e.Skip();
        if (e.IsShown())
            CallAfter([this] { ScrollLogToEnd(); });
    });
    SwallowEnterAndEscape(this);
    OnInitDialog();
    return true;
}

void CUpgradeDlg::OnInitDialog()
{
    platform::ui::AssertUiThread();
    currentIdEdit->ChangeValue(wxString::FromUTF8(deviceIdText));
    logText.clear();
    logEdit->ChangeValue(wxString());
    protocolCombo->SetSelection(wxNOT_FOUND);
    if (!Chinese()) {
        namespace upgrade = ids::upgradedlg;
        SetTitle("Upgrade");
        SetControlLabels(this, {
            {upgrade::IdDeviceIdLabel, "Current ID:"},
            {upgrade::IdSettingsGroup, "Upgrade Settings"},
            {upgrade::IdServerIpLabel, "Upgrade Server IP:"},
            {upgrade::IdServerPortLabel, "Upgrade Server Port:"},
            {upgrade::IdProtocolLabel, "Protocol Mode:"},
            {upgrade::IdVersionNameLabel, "Version Name:"},
            {wxID_OK, "Setup And Upgrade"},
            {wxID_CANCEL, "Quit Upgrade"},
            {upgrade::IdVersionGroup, "Query Version"},
            {upgrade::IdAppVersionLabel, "APP Version:"},
            {upgrade::IdQueryVersion, "Query Version"},
            {upgrade::IdLogGroup, "Log Info"},
        });
    }
}

void CUpgradeDlg::AppendLog(const std::string& text)
{
    platform::ui::AssertUiThread();
    logEdit->ChangeValue(AppendToDialogLog(logText, text, kLogRestart, "\r\n"));
    ScrollLogToEnd();
}

void CUpgradeDlg::SetVersionText(const std::string& text)
{
    platform::ui::AssertUiThread();
    appVersionEdit->ChangeValue(FromGbk(text));
}

void CUpgradeDlg::ScrollLogToEnd()
{
    platform::ui::AssertUiThread();
    logEdit->SetInsertionPointEnd();
    logEdit->ShowPosition(logEdit->GetLastPosition());
    logEdit->SetFocus();
}

bool CUpgradeDlg::PasswordAccepted()
{
    platform::ui::AssertUiThread();
    CPasswordDlg prompt;
    if (!prompt.Create(this) || prompt.ShowModal() != wxID_OK) {
        WipeText(prompt.passwordText);
        return false;
    }
    PasswordFileFault fault;
    switch (CheckUpgradePassword(UpgradePasswordPath, prompt.passwordText, &fault)) {
    case PasswordCheck::Accepted:
        return true;
    case PasswordCheck::Refused:
        platform::ui::MessageBox(this, WithBlanks(Tr("升级密码错误!!", "Upgrade Password Error !!"), 2),
                                 Tr("错误", "Prompt"));
        return false;
    case PasswordCheck::Unreadable: {
        const wxString heading =
            IsFolderFault(fault)
                ? Tr("升级密码文件所在的文件夹不安全,不能升级!请管理员检查文件夹:\n",
                     "The Folder Of The Upgrade Password File Is Not Safe,Can Not Upgrade! Ask The Administrator "
                     "To Check The Folder:\n") +
                      wxString::FromUTF8(fault.folder)
                : Tr("升级密码文件无法读取,不能升级!请管理员检查文件:\n",
                     "The Upgrade Password File Cannot Be Read,Can Not Upgrade! Ask The Administrator "
                     "To Check The File:\n") +
                      wxString::FromUTF8(UpgradePasswordPath);
        platform::ui::MessageBox(this, heading + "\n" + wxString::FromUTF8(DescribeFault(fault, Chinese())),
                                 Tr("错误", "Error"), platform::MbIconError);
        return false;
    }
    }
    return false;
}

void CUpgradeDlg::OnSetupAndUpgrade()
{
    platform::ui::AssertUiThread();
    UpgradeFields fields;
    fields.protocolEntry = protocolCombo->GetSelection();
    fields.addressText = ToGbk(serverIpCtrl->GetValue());
    fields.portText = ToGbk(serverPortCombo->GetValue());
    fields.versionName = ToGbk(versionNameEdit->GetValue());
    const wxString prompt = Tr("提示", "Prompt");
    switch (CheckUpgradeFields(fields)) {
    case UpgradeRefusal::None:
        break;
    case UpgradeRefusal::NoProtocol:
        platform::ui::MessageBox(this, Tr("请先选择协议模式", "Please Choose Protocol First"), prompt);
        return;
    case UpgradeRefusal::NoAddress:
        platform::ui::MessageBox(this,
                                 Chinese() ? WithBlanks(wxString::FromUTF8("请先输入IP地址"), 3)
                                           : WithBlanks("Please Input IP Address", 2),
                                 prompt);
        return;
    case UpgradeRefusal::NoPort:
        platform::ui::MessageBox(this,
                                 Chinese() ? WithBlanks(wxString::FromUTF8("请输入升级端口"), 2)
                                           : WithBlanks("Please Input Upgrade Server Port", 1),
                                 prompt);
        return;
    case UpgradeRefusal::NoVersion:
        platform::ui::MessageBox(this,
                                 Chinese() ? WithBlanks(wxString::FromUTF8("请输入版本名称"), 2)
                                           : wxString("Please Input Version Name"),
                                 prompt);
        return;
    case UpgradeRefusal::VersionTooLong:
        platform::ui::MessageBox(this, Tr("版本名称长度不能超过40", "Version Name Length Can't Exceed 40"), prompt);
        return;
    case UpgradeRefusal::BadDeviceId:
        break;
    }
    if (!PasswordAccepted())
        return;
    const auto plan = PlanUpgradeParams(deviceIdText, fields);
    if (plan.refusal != 0) {
        platform::ui::MessageBox(this, Tr("注意!DTU的id号错误,将不进行发送!", "Modem ID Error,Will Not Send!"),
                                 Tr("错误!", "Error!"));
        return;
    }
    Send(plan);
}

void CUpgradeDlg::OnQueryVersion()
{
    platform::ui::AssertUiThread();
    const auto plan = PlanQueryVersion(deviceIdText);
    if (plan.refusal != 0) {
        // Chinese in both languages.
        platform::ui::MessageBox(this, wxString::FromUTF8("注意!DTU的id号错误,将不进行发送!"),
                                 wxString::FromUTF8("错误!"));
        return;
    }
    Send(plan);
}

} // namespace console

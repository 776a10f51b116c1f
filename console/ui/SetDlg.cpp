#include "console/ui/SetDlg.h"

#include <wx/button.h>
#include <wx/stattext.h>

#include "console/Settings.h"
#include "console/ui/ControlLabels.h"
#include "console/ui/Tr.h"
#include "console/ui/ids/SetDlgIds.h"
#include "platform/sys/Ini.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiThreadCheck.h"

namespace console {

using namespace ids::setdlg;

bool CSetDlg::Create(wxWindow* parent)
{
    platform::ui::AssertUiThread();
    using platform::ui::Control;
    if (!platform::ui::LoadDialogTemplate(*this, parent, kTemplate))
        return false;
    portCombo = Control<wxComboBox>(this, IdPortCombo);
    offTimeCombo = Control<wxComboBox>(this, IdOffTimeCombo);
    serviceTypeCombo = Control<wxChoice>(this, IdServiceTypeCombo);
    if (!portCombo || !offTimeCombo || !serviceTypeCombo)
        return false;
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
    OnInitDialog();
    return true;
}

void CSetDlg::OnInitDialog()
{
    platform::ui::AssertUiThread();
    const auto settings = ReadServiceSettings(IniPath);
    serviceTypeCombo->SetSelection(platform::DecimalValue(settings.serverFlagText) != 0 ? 1 : 0);
    portCombo->ChangeValue(wxString::FromUTF8(settings.portText));
    offTimeCombo->ChangeValue(wxString::FromUTF8(settings.offTimeText));
    if (!Chinese()) {
        SetTitle("Service Setting");
        SetControlLabels(this, {{IdPortLabel, "Listening Port:"},
                                {IdOffTimeLabel, "Offline Time:"},
                                {IdServiceTypeLabel, "Service Style:"},
                                {wxID_OK, "OK"},
                                {wxID_CANCEL, "Cancel"}});
    }
}

void CSetDlg::OnOK()
{
    platform::ui::AssertUiThread();
    const std::string port = portCombo->GetValue().utf8_string();
    const std::string offTime = offTimeCombo->GetValue().utf8_string();
    // These three refusals are Chinese in both languages.
    const wxString caption = wxString::FromUTF8("注意");
    if (port.empty()) {
        platform::ui::MessageBox(this, wxString::FromUTF8("端口号不能为空"), caption);
        return;
    }
    if (offTime.empty()) {
        platform::ui::MessageBox(this, wxString::FromUTF8("下线时间不能为空"), caption);
        return;
    }
    const int type = serviceTypeCombo->GetSelection();
    if (type != 0 && type != 1) {
        platform::ui::MessageBox(this, wxString::FromUTF8("服务类型不能为空"), caption);
        return;
    }
    portText = port;
    offTimeText = offTime;
    tcpChosen = type == 0 ? 1 : 0;
    if (!WriteServiceSettings(IniPath, portText, offTimeText, tcpChosen != 0)) {
        // The new values still apply until the program ends; the operator must know that
        // the next start will not find them.
        platform::ui::MessageBox(this,
                                 Tr("设置无法写入DataCenter.ini,新设置仅在本次运行中有效!",
                                    "Settings Could Not Be Written To DataCenter.ini,They Last Only Until The Program Ends!"),
                                 Tr("注意", "Warning"), platform::MbIconWarning);
    }
    EndModal(wxID_OK);
}

} // namespace console

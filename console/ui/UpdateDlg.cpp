#include "console/ui/UpdateDlg.h"

#include <wx/button.h>
#include <wx/stattext.h>

#include "console/Payloads.h"
#include "console/ui/ControlLabels.h"
#include "console/ui/DeviceCombo.h"
#include "console/ui/PageKeys.h"
#include "console/ui/Tr.h"
#include "console/ui/WithBlanks.h"
#include "console/ui/ids/UpdateDlgIds.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiThreadCheck.h"
#include "protocol/Transport.h"

namespace console {

using namespace ids::updatedlg;

namespace {

// The entry the operator chose: the selected entry, or the entry the typed text names;
// -1 when the field names none (for example after its text was deleted).
int ChosenEntry(wxComboBox* combo)
{
    // The selection and the text of an editable combo box can differ after typing, so the
    // selection counts only while its entry still equals the text. Otherwise the text is looked
    // up.
    const wxString value = combo->GetValue();
    const int sel = combo->GetSelection();
    if (sel != wxNOT_FOUND && combo->GetString(static_cast<unsigned>(sel)) == value)
        return sel;
    // The search respects case and gives wxNOT_FOUND, also -1, for a text that is no entry. A
    // field left empty means that nothing was chosen for this output.
    return value.empty() ? -1 : combo->FindString(value, true);
}

} // namespace

bool CUpdateDlg::Create(wxWindow* parent)
{
    platform::ui::AssertUiThread();
    using platform::ui::Control;
    if (!platform::ui::LoadPanelTemplate(*this, parent, kTemplate))
        return false;
    deviceCombo = Control<wxComboBox>(this, IdDeviceCombo);
    for (int i = 0; i < 4; ++i) {
        optoStyleCombo[i] = Control<wxComboBox>(this, kOptoStyleCombos[i]);
        relayStyleCombo[i] = Control<wxComboBox>(this, kRelayStyleCombos[i]);
        periodEdit[i] = Control<wxTextCtrl>(this, kPeriodEdits[i]);
        if (!optoStyleCombo[i] || !relayStyleCombo[i] || !periodEdit[i])
            return false;
    }
    if (!deviceCombo)
        return false;
    devices_.Attach(deviceCombo);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSendControl(); }, wxID_OK);
    SwallowEnterAndEscape(this);
    OnInitDialog();
    return true;
}

void CUpdateDlg::OnInitDialog()
{
    platform::ui::AssertUiThread();
    static const char* const kOptoZh[] = {"输出低电平", "输出高电平", "上升沿", "下降沿", "跳变", "方波"};
    static const char* const kOptoEn[] = {"Output Low Level", "Output High Level", "Rising edge",
                                          "Falling edge",     "Jump",              "Square wave"};
    static const char* const kRelayZh[] = {"断开", "吸合"};
    static const char* const kRelayEn[] = {"Disconnect", "Connect"};
    for (int i = 0; i < 4; ++i) {
        optoStyleCombo[i]->Clear();
        for (int s = 0; s < 6; ++s)
            optoStyleCombo[i]->Append(Tr(kOptoZh[s], kOptoEn[s]));
        relayStyleCombo[i]->Clear();
        for (int s = 0; s < 2; ++s)
            relayStyleCombo[i]->Append(Tr(kRelayZh[s], kRelayEn[s]));
    }
    if (!Chinese()) {
        SetControlLabels(this, {{IdDeviceLabel, "Choose Device ID to Control:"}, {wxID_OK, "Send Control"}});
        for (size_t i = 0; i < 4; ++i) {
            const int output = static_cast<int>(i) + 1;
            SetControlLabel(this, kOptoStyleLabels[i], wxString::Format("Optocoupler %d Style:", output));
            SetControlLabel(this, kPeriodLabels[i], wxString::Format("Optocoupler%d Square-wave cycle(20ms):", output));
            SetControlLabel(this, kRelayStyleLabels[i], wxString::Format("Relay %d Style:", output));
        }
    }
    devices_.FillFromKnownDevices();
}

void CUpdateDlg::OnSendControl()
{
    platform::ui::AssertUiThread();
    std::array<OutputChoice, 4> opto{}, relay{};
    for (int i = 0; i < 4; ++i) {
        opto[i].style = ChosenEntry(optoStyleCombo[i]);
        opto[i].periodText = periodEdit[i]->GetValue().utf8_string();
        relay[i].style = ChosenEntry(relayStyleCombo[i]);
    }
    const auto plan = PlanRelayControl(deviceCombo->GetValue().utf8_string(), opto, relay);
    const wxString prompt = Tr("提示", "Prompt");
    switch (static_cast<RelayRefusal>(plan.refusal)) {
    case RelayRefusal::None:
        if (!plan.frame.empty())
            protocol::SendToDevice(plan.key, static_cast<uint16_t>(plan.frame.size()), plan.frame.data());
        return;
    case RelayRefusal::NoDevice:
        platform::ui::MessageBox(
            this, WithBlanks(Tr("请先在列表中选中一个设备!", "Please Choose A Device From List First!"), 10), prompt);
        return;
    case RelayRefusal::BadDeviceId:
        platform::ui::MessageBox(this, Tr("注意!DTU的id号错误,将不进行发送!", "Device ID Error,Data will not be sent!"),
                                 Tr("错误!", "Error!"));
        return;
    case RelayRefusal::SquareWave: {
        const int n = plan.squareWaveOutput;
        const wxString text =
            Chinese() ? wxString::Format(wxString::FromUTF8("光耦%d类型为方波，请先设置光耦%d的方波周期的值!"), n, n)
                      : wxString::Format(wxString::FromUTF8("Optocoupler %d Style is Square wave，Please Set the "
                                                            "Optocoupler %d Square-wave cycle's value First!"),
                                         n, n);
        platform::ui::MessageBox(this, text, prompt);
        return;
    }
    case RelayRefusal::NoOperation:
        platform::ui::MessageBox(this, WithBlanks(Tr("当前无控制操作！", "No control operation ！"), 3), prompt);
        return;
    }
}

} // namespace console

/*
 * Lets the operator send free content, as text or as hex, to one chosen device. Create wires the
 * controls, and the Send button and the hex box lead to OnSend and OnHexSendClicked. Both convert
 * the edit's content to GBK bytes and leave the decision to functions that know nothing of the
 * controls: PlanTransparentSend returns a frame or a refusal, and the HexSend functions return
 * converted text or nothing.
 */
#include "console/ui/ConfigDlg.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/stattext.h>

#include "console/Payloads.h"
#include "console/ui/ControlLabels.h"
#include "console/ui/DeviceCombo.h"
#include "console/ui/GbkText.h"
#include "console/ui/PageKeys.h"
#include "console/ui/Tr.h"
#include "console/ui/WithBlanks.h"
#include "console/ui/ids/ConfigDlgIds.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiThreadCheck.h"
#include "protocol/Transport.h"

namespace console {

using namespace ids::configdlg;

bool CConfigDlg::Create(wxWindow* parent)
{
    platform::ui::AssertUiThread();
    if (!platform::ui::LoadPanelTemplate(*this, parent, kTemplate))
        return false;
    deviceCombo = platform::ui::Control<wxComboBox>(this, IdDeviceCombo);
    devices_.Attach(deviceCombo);
    hexCheck = platform::ui::Control<wxCheckBox>(this, IdHexCheck);
    contentEdit = platform::ui::Control<wxTextCtrl>(this, IdContentEdit);
    if (!deviceCombo || !hexCheck || !contentEdit)
        return false;
    // The Send button carries wxID_OK; its click is a command event that travels up to the page,
    // so binding here is enough.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSend(); }, wxID_OK);
    hexCheck->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnHexSendClicked(); });
    SwallowEnterAndEscape(this);
    // The content edit keeps its place and takes the rest of the page.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        // Skip lets the normal size handling run as well.
        e.Skip();
        const wxPoint at = contentEdit->GetPosition();
        const wxSize page = GetClientSize();
        const wxSize margin = platform::ui::DialogUnits(this, 7, 6);
        // A page smaller than the edit's offset plus the margin would give a negative size, and
        // wxWidgets reads -1 as "default", hence the floor of 0. With a page 300 wide, the edit at
        // 10 and a margin of 10, the width is 280; with a page 15 wide it is 0.
        contentEdit->SetSize(at.x, at.y, std::max(0, page.x - at.x - margin.x), std::max(0, page.y - at.y - margin.y));
    });
    // Comes last because it fills the list through devices_, which must already be attached to the
    // combo box.
    OnInitDialog();
    return true;
}

void CConfigDlg::OnInitDialog()
{
    platform::ui::AssertUiThread();
    devices_.FillFromKnownDevices();
    if (!Chinese())
        SetControlLabels(this, {{IdDeviceLabel, "Choose Device ID:"}, {IdHexCheck, "HEX Send"}, {wxID_OK, "Send"}});
}

void CConfigDlg::SetDeviceId(const std::string& idText)
{
    platform::ui::AssertUiThread();
    // Sets the text only and adds nothing to the list; the ID is checked when OnSend plans the
    // frame.
    deviceCombo->ChangeValue(wxString::FromUTF8(idText));
}

void CConfigDlg::OnSend()
{
    platform::ui::AssertUiThread();
    const std::string id = deviceCombo->GetValue().utf8_string();
    const std::string content = ToGbk(contentEdit->GetValue());
    const auto plan = PlanTransparentSend(id, content, hexCheck->GetValue());
    const auto box = [this](const wxString& text, const wxString& caption) {
        platform::ui::MessageBox(this, text, caption);
    };
    // Each refusal has its own box and sends nothing; the content stays in the edit for
    // correction.
    switch (static_cast<TransparentRefusal>(plan.refusal)) {
    case TransparentRefusal::None:
        // An empty frame without a refusal ends quietly, with neither a send nor a box.
        if (!plan.frame.empty())
            protocol::SendToDevice(plan.key, static_cast<uint16_t>(plan.frame.size()), plan.frame.data());
        return;
    case TransparentRefusal::NoDevice:
        box(WithBlanks(Tr("请先在列表中选中一个设备!", "Please Choose A Device From List First!"), 8),
            Tr("提示", "Prompt"));
        return;
    case TransparentRefusal::NoContent:
        box(WithBlanks(Tr("发送内容不能为空！", "Send Content Can Not Be Empty ！"), 4), Tr("提示", "Prompt"));
        return;
    case TransparentRefusal::BadHex:
        // Sending only the bytes before the bad character would send something the
        // operator never asked for.
        box(Tr("发送内容不是正确的16进制数据,将不进行发送!", "Send Content Is Not Valid HEX Data,Data will not be sent!"),
            Tr("提示", "Prompt"));
        return;
    case TransparentRefusal::TooLong:
        box(WithBlanks(Tr("每次发送长度不能超过1435个字节!", "Send Length Can Not Exceed 1435 Bytes!"), 2),
            Tr("提示", "Prompt"));
        return;
    case TransparentRefusal::BadDeviceId:
        box(Tr("注意!DTU的id号错误,将不进行发送!", "Device ID Error,Operation Will be Canceled!"),
            Tr("错误!", "Error!"));
        return;
    }
}

void CConfigDlg::OnHexSendClicked()
{
    platform::ui::AssertUiThread();
    const std::string content = ToGbk(contentEdit->GetValue());
    // The box has already changed when this event arrives, so GetValue is the state the operator
    // wants, while the content is still in the old form.
    if (hexCheck->GetValue()) {
        // When the conversion yields nothing, the tick is taken back and the content left alone,
        // so box and content keep agreeing. SetValue sends no wxEVT_CHECKBOX, so this does not
        // call the handler again.
        if (const auto hex = HexSendTicked(content))
            contentEdit->ChangeValue(FromGbk(*hex));
        else
            hexCheck->SetValue(false);
    } else {
        if (const auto text = HexSendUnticked(content))
            contentEdit->ChangeValue(FromGbk(*text));
        else
            hexCheck->SetValue(true);
    }
}

} // namespace console

#include "console/ui/QueryDlg.h"

#include <wx/button.h>
#include <wx/imaglist.h>
#include <wx/renderer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "console/Payloads.h"
#include "console/ui/ControlLabels.h"
#include "console/ui/DataPages.h"
#include "console/ui/DialogLog.h"
#include "console/ui/GbkText.h"
#include "console/ui/PageKeys.h"
#include "console/ui/Tr.h"
#include "console/ui/ids/QueryDlgIds.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiThreadCheck.h"
#include "protocol/Transport.h"

namespace console {

using namespace ids::querydlg;

namespace {

// Column 0 also holds each row's check box. The column widths leave room for a check box
// as wide as the platform's 16-pixel state image; this list draws its own with margins of
// its own (two pixels in front, five on either side), so the column gets the difference
// and its text keeps the room the widths meant for it.
void WidenForCheckBox(CReportCtrl* list)
{
    constexpr int kLaidOutCheckRoom = 16;
    // A box 13 pixels wide needs 2 + 13 + 10 = 25 pixels, so column 0 grows by 25 - 16 = 9.
    const int checkRoom = 2 + wxRendererNative::Get().GetCheckBoxSize(list).x + 2 * 5;
    // The column is only ever widened; a box that fits in the 16 pixels leaves it as laid out.
    if (checkRoom > kLaidOutCheckRoom)
        list->SetColumnWidth(0, list->GetColumnWidth(0) + checkRoom - kLaidOutCheckRoom);
}

} // namespace

void CQueryDlg::SetDeviceId(const std::string& id, wxWindow* owner)
{
    platform::ui::AssertUiThread();
    idText = id;
    // The engine hands this dialog the answers of this device only (none for a bad ID).
    OpenDevice.Name(id);
    protocol::DeviceKey key = 0;
    if (protocol::CheckDeviceId(id, key)) {
        deviceKey = key;
        return;
    }
    platform::ui::MessageBox(owner, Tr("注意!设备ID号初始化错误,将无法进行查询", "Device ID init Error,Can Not Query"),
                             Tr("错误!", "Error!"));
}

bool CQueryDlg::Create(wxWindow* parent)
{
    platform::ui::AssertUiThread();
    using platform::ui::Control;
    if (!platform::ui::LoadDialogTemplate(*this, parent, kTemplate))
        return false;
    for (size_t i = 0; i < 8; ++i) {
        channelChecks[i] = Control<wxCheckBox>(this, kDigitalChannelChecks[i]);
        channelChecks[8 + i] = Control<wxCheckBox>(this, kAnalogChannelChecks[i]);
        if (!channelChecks[i] || !channelChecks[8 + i])
            return false;
    }
    counterEdit = Control<wxTextCtrl>(this, IdCounterEdit);
    idEdit = Control<wxTextCtrl>(this, IdDeviceIdEdit);
    queryLogEdit = Control<wxTextCtrl>(this, IdQueryLogEdit);
    if (auto* placeholder = platform::ui::FindControl(this, IdQueryList)) {
        queryList = new CReportCtrl();
        if (!queryList->Attach(placeholder)) {
            delete queryList;
            queryList = nullptr;
        }
    }
    if (!counterEdit || !idEdit || !queryLogEdit || !queryList)
        return false;
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnQueryAcquisition(); }, IdQueryAcquisition);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnQueryCounter(); }, IdQueryCounter);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnClearQueryLog(); }, IdClearQueryLog);
    SwallowEnterAndEscape(this);
    OnInitDialog();
    return true;
}

void CQueryDlg::OnInitDialog()
{
    platform::ui::AssertUiThread();
    // 18-pixel rows, full-row selection, grid lines, check boxes, the dialog's colours.
    queryList->AssignImageList(new wxImageList(1, 18, false, 0), wxIMAGE_LIST_SMALL);
    queryList->SetFullRowSelect(true);
    queryList->SetGridLines(true);
    queryList->SetCheckboxes(true);
    queryList->SetForegroundColour(wxColour(148, 0, 211));
    queryList->SetTextColour(wxColour(148, 0, 211));
    queryList->SetBackgroundColour(wxColour(200, 190, 170));
    queryList->SetTextBkColour(wxColour(205, 192, 176));
    InsertChannelColumns(queryList);
    WidenForCheckBox(queryList);

    if (!Chinese()) {
        SetTitle("Query");
        for (size_t i = 0; i < 16; ++i)
            channelChecks[i]->SetLabel(wxString::Format("Channel %d", static_cast<int>(i % 8) + 1));
        SetControlLabels(this, {{IdDigitalGroup, "Digital Channel Query"},
                                {IdAnalogGroup, "Analog Channel Query"},
                                {IdLogGroup, "Query Log"},
                                {IdDeviceIdLabel, "Current ID:"},
                                {IdCounterLabel, "Counter Value:"},
                                {IdQueryAcquisition, "Query Acquisition Info"},
                                {IdQueryCounter, "Query Counter"},
                                {IdClearQueryLog, "Clear Query Log"},
                                {wxID_CANCEL, "Quit Query"}});
    }
    idEdit->ChangeValue(wxString::FromUTF8(idText));
    queryLogText.clear();
    queryLogEdit->ChangeValue(wxString());
}

void CQueryDlg::AddQueryLog(const std::string& text)
{
    platform::ui::AssertUiThread();
    queryLogEdit->ChangeValue(AppendToDialogLog(queryLogText, text, kLogRestart));
    queryLogEdit->SetInsertionPointEnd();
    queryLogEdit->ShowPosition(queryLogEdit->GetLastPosition());
    queryLogEdit->SetFocus();
}

void CQueryDlg::SetCounterText(const std::string& text)
{
    platform::ui::AssertUiThread();
    counterEdit->ChangeValue(FromGbk(text));
}

void CQueryDlg::OnQueryAcquisition()
{
    platform::ui::AssertUiThread();
    std::array<bool, 8> digital{}, analog{};
    for (size_t i = 0; i < 8; ++i) {
        digital[i] = channelChecks[i]->GetValue();
        analog[i] = channelChecks[8 + i]->GetValue();
    }
    const auto plan = PlanChannelQuery(idText, digital, analog);
    switch (static_cast<QueryRefusal>(plan.refusal)) {
    case QueryRefusal::None:
        protocol::SendToDevice(plan.key, static_cast<uint16_t>(plan.frame.size()), plan.frame.data());
        return;
    case QueryRefusal::BadDeviceId:
        platform::ui::MessageBox(this, Tr("注意!设备ID号初始化错误,将无法进行查询", "Devcie ID Init Error,Can Not Query "),
                                 Tr("错误!", "Error!"));
        return;
    case QueryRefusal::NoChannel:
        platform::ui::MessageBox(this, Tr("请选中要查询的通道", "Please Choose the Channel to Query"),
                                 Tr("提示", "Prompt"));
        return;
    }
}

void CQueryDlg::OnQueryCounter()
{
    platform::ui::AssertUiThread();
    const auto plan = PlanCounterQuery(idText);
    if (plan.refusal != 0) {
        platform::ui::MessageBox(this, Tr("注意!设备ID号初始化错误,将无法进行查询", "Device ID init Error,Can Not Query"),
                                 Tr("错误!", "Error!"));
        return;
    }
    protocol::SendToDevice(plan.key, static_cast<uint16_t>(plan.frame.size()), plan.frame.data());
}

void CQueryDlg::OnClearQueryLog()
{
    platform::ui::AssertUiThread();
    queryLogText.clear();
    queryLogEdit->ChangeValue(wxString());
}

} // namespace console

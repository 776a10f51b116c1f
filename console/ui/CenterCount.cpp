/*
 * Builds the page of service figures and writes values into its six text fields. Create loads the
 * template, looks up the fields and sets the labels; after that SetFigure and ShowService write
 * through the stored pointers. Both setters need a Create that returned true, because they do not
 * test the pointers.
 */
#include "console/ui/CenterCount.h"

#include <wx/statbox.h>
#include <wx/stattext.h>

#include "console/ui/ControlLabels.h"
#include "console/ui/Tr.h"
#include "console/ui/ids/CenterCountIds.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiThreadCheck.h"

namespace console {

using namespace ids::centercount;

bool CCenterCount::Create(wxWindow* parent)
{
    platform::ui::AssertUiThread();
    using platform::ui::Control;
    if (!platform::ui::LoadPanelTemplate(*this, parent, kTemplate))
        return false;
    deviceCountEdit = Control<wxTextCtrl>(this, IdDeviceCountEdit);
    onlineCountEdit = Control<wxTextCtrl>(this, IdOnlineCountEdit);
    serviceModeEdit = Control<wxTextCtrl>(this, IdServiceModeEdit);
    portEdit = Control<wxTextCtrl>(this, IdPortEdit);
    returnRecordCountEdit = Control<wxTextCtrl>(this, IdReturnRecordCountEdit);
    alarmRecordCountEdit = Control<wxTextCtrl>(this, IdAlarmRecordCountEdit);
    // One missing field fails the whole page, so a successful Create guarantees all six pointers.
    if (!deviceCountEdit || !onlineCountEdit || !serviceModeEdit || !portEdit || !returnRecordCountEdit ||
        !alarmRecordCountEdit)
        return false;
    OnInitDialog();
    return true;
}

void CCenterCount::SetFigure(Figure figure, int value)
{
    platform::ui::AssertUiThread();
    // The last branch takes whatever the tests above did not match, so a new Figure value without
    // its own test would end up in the alarm record field. SetFigure(Figure::Online, 12) writes
    // "12" to onlineCountEdit.
    wxTextCtrl* edit = figure == Figure::Devices  ? deviceCountEdit
                       : figure == Figure::Online ? onlineCountEdit
                       : figure == Figure::ReturnRecords ? returnRecordCountEdit
                                                         : alarmRecordCountEdit;
    edit->ChangeValue(wxString::Format("%d", value));
}

void CCenterCount::ShowService(const wxString& modeText, const wxString& portText)
{
    platform::ui::AssertUiThread();
    // ChangeValue, unlike SetValue, sends no wxEVT_TEXT, so a refresh does not look like typing.
    serviceModeEdit->ChangeValue(modeText);
    portEdit->ChangeValue(portText);
}

void CCenterCount::OnInitDialog()
{
    platform::ui::AssertUiThread();
    // In Chinese the labels keep the texts the template gave them.
    if (Chinese())
        return;
    SetControlLabels(this, {
                               {IdStatisticsGroup, "Service Statistics"},
                               {IdServiceModeLabel, "Current Service Style:"},
                               {IdPortLabel, "Listening Port:"},
                               {IdDeviceCountLabel, "Total Device Number in List:"},
                               {IdOnlineCountLabel, "Total Online:"},
                               {IdReturnRecordCountLabel, "Total RTU Return Records:"},
                               {IdAlarmRecordCountLabel, "Total RTU Alarm Info Records:"},
                           });
}

} // namespace console

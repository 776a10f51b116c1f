#include "console/ui/CenterCount.h"

#include <wx/statbox.h>
#include <wx/stattext.h>

#include "console/ui/Tr.h"
#include "platform/ui/Resources.h"

namespace console {

bool CCenterCount::Create(wxWindow* parent)
{
    using platform::ui::Control;
    if (!platform::ui::LoadPanelTemplate(*this, parent, kTemplate))
        return false;
    deviceCountEdit = Control<wxTextCtrl>(this, 1012);
    onlineCountEdit = Control<wxTextCtrl>(this, 1017);
    serviceModeEdit = Control<wxTextCtrl>(this, 1018);
    portEdit = Control<wxTextCtrl>(this, 1036);
    returnRecordCountEdit = Control<wxTextCtrl>(this, 1019);
    alarmRecordCountEdit = Control<wxTextCtrl>(this, 1020);
    if (!deviceCountEdit || !onlineCountEdit || !serviceModeEdit || !portEdit || !returnRecordCountEdit ||
        !alarmRecordCountEdit)
        return false;
    OnInitDialog();
    return true;
}

void CCenterCount::OnInitDialog()
{
    if (Chinese())
        return;
    if (auto* box = platform::ui::Control<wxStaticBox>(this, 1057))
        box->SetLabel("Service Statistics");
    const struct {
        int id;
        const char* text;
    } labels[] = {
        {1055, "Current Service Style:"},       {1058, "Listening Port:"},
        {1075, "Total Device Number in List:"}, {1076, "Total Online:"},
        {1077, "Total RTU Return Records:"},    {1078, "Total RTU Alarm Info Records:"},
    };
    for (const auto& l : labels)
        if (auto* label = platform::ui::Control<wxStaticText>(this, l.id))
            label->SetLabel(l.text);
}

} // namespace console

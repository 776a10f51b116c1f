#include "console/ui/DeviceCombo.h"

#include "protocol/Display.h"

namespace console {

void UpdateDeviceCombo(wxComboBox* combo, const std::string& idText, int op)
{
    if (!combo)
        return;
    const wxString id = wxString::FromUTF8(idText);
    if (op == static_cast<int>(protocol::DeviceListOp::Add)) {
        combo->Append(id);
    } else if (op == static_cast<int>(protocol::DeviceListOp::Remove)) {
        const wxString wanted = id.Lower();
        for (unsigned i = 0; i < combo->GetCount(); ++i) {
            if (combo->GetString(i).Lower().StartsWith(wanted)) {
                const wxString typed = combo->GetValue();
                combo->Delete(i);
                // Deleting the chosen entry must not take the operator's typed ID with it.
                if (combo->GetValue() != typed)
                    combo->ChangeValue(typed);
                break;
            }
        }
    } else {
        return;
    }
    if (combo->GetValue().empty() && combo->GetCount() > 0)
        combo->SetSelection(0);
}

} // namespace console

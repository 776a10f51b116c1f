// CConfigDlg: tab page 1, transparent data (template 141, ids in ids/ConfigDlgIds.h).
// UI thread only.
#pragma once

#include <string>

#include <wx/checkbox.h>
#include <vector>

#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include "console/ui/DeviceCombo.h"
#include "protocol/DeviceComboList.h"

namespace console {

class CConfigDlg : public wxPanel {
public:
    // Creates the page from its template as a child of `parent` and runs its start-up.
    bool Create(wxWindow* parent);

    // The device combo box's list (the device-table refresh adds and removes IDs).
    DeviceCombo& Devices() { return devices_; }
    void SetDeviceId(const std::string& idText);

    // The "Send" button and the "HEX Send" box.
    void OnSend();
    void OnHexSendClicked();

private:
    friend struct ConfigDlgTestAccess;
    void OnInitDialog();

    wxComboBox* deviceCombo = nullptr;
    wxCheckBox* hexCheck = nullptr;
    wxTextCtrl* contentEdit = nullptr;

    DeviceCombo devices_;   // the rules of deviceCombo's list
};

} // namespace console

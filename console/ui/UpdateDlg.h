// CUpdateDlg: tab page 2, optocoupler and relay control (template 143, ids in
// ids/UpdateDlgIds.h). UI thread only.
#pragma once

#include <array>
#include <string>

#include <vector>

#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include "console/ui/DeviceCombo.h"
#include "protocol/DeviceComboList.h"

namespace console {

class CUpdateDlg : public wxPanel {
public:
    bool Create(wxWindow* parent);

    // The device combo box's list (the device-table refresh adds and removes IDs).
    DeviceCombo& Devices() { return devices_; }
    // The "Send Control" button.
    void OnSendControl();

private:
    friend struct UpdateDlgTestAccess;
    void OnInitDialog();

    wxComboBox* deviceCombo = nullptr;
    std::array<wxComboBox*, 4> optoStyleCombo{};
    std::array<wxComboBox*, 4> relayStyleCombo{};
    std::array<wxTextCtrl*, 4> periodEdit{};

    DeviceCombo devices_;   // the rules of deviceCombo's list
};

} // namespace console

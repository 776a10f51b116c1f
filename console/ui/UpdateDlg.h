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

    void UpdateDeviceList(const std::string& idText, int op);
    // The operations of a refresh in order, in one step (IDs in UTF-8).
    void UpdateDeviceList(const std::vector<protocol::DeviceComboList::Op>& ops);
    void ClearDeviceList();
    // The "Send Control" button.
    void OnSendControl();

    wxComboBox* deviceCombo = nullptr;
    std::array<wxComboBox*, 4> optoStyleCombo{};
    std::array<wxComboBox*, 4> relayStyleCombo{};
    std::array<wxTextCtrl*, 4> periodEdit{};

private:
    void OnInitDialog();

    DeviceCombo devices_;   // the rules of deviceCombo's list
};

} // namespace console

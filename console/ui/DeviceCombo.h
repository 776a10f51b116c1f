// The device combo boxes of the transparent-data and relay pages: add an ID, remove the
// first entry that begins with an ID (without regard to case), then select entry 0 when
// the field is empty. UI thread.
#pragma once

#include <string>

#include <wx/combobox.h>

namespace console {

void UpdateDeviceCombo(wxComboBox* combo, const std::string& idText, int op);

} // namespace console

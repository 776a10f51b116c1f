// The device combo boxes of the transparent-data and relay pages: add an ID, remove the
// first entry that begins with an ID (without regard to case), then select entry 0 when
// the field is empty. The drop-down is a scrolling list, so that a box of one entry per
// device opens and grows at the same cost with thousands of devices. UI thread.
#pragma once

#include <string>
#include <vector>

#include <wx/combobox.h>

namespace console {

void UpdateDeviceCombo(wxComboBox* combo, const std::string& idText, int op);

// Several operations (ID, 1 add or 2 remove) in order, with the result of the calls one
// by one: a run of adds is appended whole, and a run of removes takes one pass over the
// entries (each ID removes the first entry left that begins with it; the IDs are device
// IDs, none the beginning of another).
struct DeviceComboOp {
    std::string idText;   // UTF-8
    int op = 0;
};
void UpdateDeviceCombo(wxComboBox* combo, const std::vector<DeviceComboOp>& ops);

} // namespace console

// The device combo box of the transparent-data and relay pages. Its list follows the rules
// of protocol::DeviceComboList, which the recording display of the tests follows too: the
// box keeps its list sorted itself, so added IDs are appended to it, and a remove puts the
// box's list through the model and shows the result. After an add or a remove, when the
// box's field is empty, entry 0 is chosen. The drop-down is a scrolling list, so that a box
// of one entry per device opens and grows at the same cost with thousands of devices.
// UI thread.
#pragma once

#include <string>
#include <vector>

#include <wx/combobox.h>

#include "protocol/DeviceComboList.h"

namespace console {

class DeviceCombo {
public:
    void Attach(wxComboBox* box);
    // The operations in order (IDs in UTF-8); a refresh hands its whole run in one call.
    void Update(const std::vector<protocol::DeviceComboList::Op>& ops);
    // One operation: adds or removes the ID (UTF-8).
    void Update(const std::string& idText, protocol::DeviceListOp op);
    void Clear();
    // The list anew from the devices the link service knows (the pages' start-up).
    void FillFromKnownDevices();

private:
    void Append(const std::vector<protocol::DeviceComboList::Op>& ops);
    void Show(const std::vector<std::string>& entries);

    wxComboBox* box_ = nullptr;
};

} // namespace console

// The transparent-data page's template (resources/dialogs/141.xrc) and its controls; its
// "Send" button is the toolkit's wxID_OK.
#pragma once

namespace console::ids::configdlg {

constexpr int kTemplate = 141;

enum ControlId : int {
    IdDeviceLabel = 1057,
    IdDeviceCombo = 1008,
    IdHexCheck = 1016,
    IdContentEdit = 1012,
};

} // namespace console::ids::configdlg

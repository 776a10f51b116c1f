// The settings dialog's template (resources/dialogs/140.xrc) and its controls; its buttons
// are the toolkit's wxID_OK and wxID_CANCEL.
#pragma once

namespace console::ids::setdlg {

constexpr int kTemplate = 140;

enum ControlId : int {
    IdPortLabel = 1057,
    IdPortCombo = 1008,
    IdOffTimeLabel = 1055,
    IdOffTimeCombo = 1009,
    IdServiceTypeLabel = 1058,
    IdServiceTypeCombo = 1037,
};

} // namespace console::ids::setdlg

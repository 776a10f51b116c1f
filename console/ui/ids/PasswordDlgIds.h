// The upgrade password prompt's template (resources/dialogs/158.xrc) and its controls; its
// buttons are the toolkit's wxID_OK and wxID_CANCEL.
#pragma once

namespace console::ids::passworddlg {

constexpr int kTemplate = 158;

enum ControlId : int {
    IdPasswordLabel = 1057,
    IdPasswordEdit = 1012,
};

} // namespace console::ids::passworddlg

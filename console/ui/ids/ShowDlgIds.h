// The RTU-data page's template (resources/dialogs/142.xrc) and its one control.
#pragma once

namespace console::ids::showdlg {

constexpr int kTemplate = 142;

enum ControlId : int {
    IdReturnList = 1011,
};

} // namespace console::ids::showdlg

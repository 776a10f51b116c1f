// The alarm page's template (resources/dialogs/163.xrc) and its one control.
#pragma once

namespace console::ids::alarmdlg {

constexpr int kTemplate = 163;

enum ControlId : int {
    IdAlarmList = 1011,
};

} // namespace console::ids::alarmdlg

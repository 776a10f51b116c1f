// The chart dialog's template (resources/dialogs/161.xrc) and its control; its buttons are
// the toolkit's wxID_OK and wxID_CANCEL.
#pragma once

namespace controls::ids::chartdialog {

constexpr int kTemplate = 161;

enum ControlId : int {
    IdChartFrame = 1050,   // an empty frame that marks where the chart goes
};

} // namespace controls::ids::chartdialog

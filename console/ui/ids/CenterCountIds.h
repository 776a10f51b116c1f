// The service statistics page's template (resources/dialogs/160.xrc) and its controls.
#pragma once

namespace console::ids::centercount {

// The numbers are distinct within this enum only: 1057 is IdStatisticsGroup here but IdPortLabel
// in the settings dialog, so a control must be looked up inside this page's own window.
constexpr int kTemplate = 160;

enum ControlId : int {
    IdStatisticsGroup = 1057,
    IdServiceModeLabel = 1055,
    IdServiceModeEdit = 1018,
    IdPortLabel = 1058,
    IdPortEdit = 1036,
    IdDeviceCountLabel = 1075,
    IdDeviceCountEdit = 1012,
    IdOnlineCountLabel = 1076,
    IdOnlineCountEdit = 1017,
    IdReturnRecordCountLabel = 1077,
    IdReturnRecordCountEdit = 1019,
    IdAlarmRecordCountLabel = 1078,
    IdAlarmRecordCountEdit = 1020,
};

} // namespace console::ids::centercount

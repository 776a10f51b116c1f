// The controls of the counter, report and alarm page.
#pragma once

namespace remoteconfig::ids::rtuset {

constexpr int kTemplate = 153;

// These values are unique within the page only: 1012 is also an edit on the SMS page and in the
// dialog itself, so a control must be looked up through its own page's window.
enum ControlId : int {
    IdCounterFunctionCombo = 1008,
    IdAlarmFunctionCombo = 1009,
    IdAlarmTextEdit = 1012,
    IdAlarmNumbersEdit = 1017,
    IdAlarmUpperLimitEdit = 1018,
    IdRepeatIntervalEdit = 1036,   // digits only
    // The SMS page has a constant of the same name with the value 1037, so the namespace decides
    // which control is meant.
    IdUploadStyleCombo = 1038,
    IdReportIntervalEdit = 1039,   // digits only
    IdCounterInitialEdit = 1040,
    IdAdminNumbersEdit = 1041,
    IdRepeatCountEdit = 1042,      // digits only
    IdCounterModeCombo = 1047,
    IdCounterFunctionLabel = 1055,
    IdCounterGroup = 1057,
    IdCounterModeLabel = 1058,
    IdCounterInitialLabel = 1059,
    IdAlarmFunctionLabel = 1060,
    IdAlarmTextLabel = 1061,
    IdAlarmNumbersLabel = 1062,
    IdAlarmUpperLimitLabel = 1063,
    IdReportGroup = 1064,
    IdReportIntervalLabel = 1066,
    IdAlarmGroup = 1067,
    IdUploadStyleLabel = 1068,
    IdRepeatIntervalLabel = 1069,
    IdAdminNumbersLabel = 1070,
    IdRepeatCountLabel = 1087,
};

} // namespace remoteconfig::ids::rtuset

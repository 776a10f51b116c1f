// The controls of the SMS numbers page.
#pragma once

namespace remoteconfig::ids::phonenum {

constexpr int kTemplate = 162;

// The labels do not follow the order of their edits (1055 is for numbers 2, 1057 for numbers 1),
// so neither can be computed from the other.
enum ControlId : int {
    IdSmsFormatCombo = 1009,
    IdNumbers1Edit = 1012,
    IdNumbers2Edit = 1013,
    IdNumbers3Edit = 1014,
    IdNumbers4Edit = 1015,
    IdUploadStyleCombo = 1037,
    IdNumbers2Label = 1055,
    IdNumbers1Label = 1057,
    IdNumbers3Label = 1058,
    IdNumbers4Label = 1075,
    IdSmsFormatLabel = 1076,
    IdUploadStyleLabel = 1077,
    IdNumbersGroup = 1079,
};

} // namespace remoteconfig::ids::phonenum

// The optocoupler and relay control page's template (resources/dialogs/143.xrc) and its
// controls; its "Send Control" button is the toolkit's wxID_OK. The tables give each
// kind of control for outputs 1 to 4 in order.
#pragma once

#include <array>

namespace console::ids::updatedlg {

// Names the page's controls and gathers the per-output ones into tables, so that one index reaches
// the whole row of an output. Index 0 is output 1 and index 3 is output 4 in all six tables. The
// numbers are distinct within this enum, but other dialogs use many of them again.
constexpr int kTemplate = 143;

enum ControlId : int {
    IdDeviceLabel = 1057,
    IdDeviceCombo = 1024,

    IdOptoStyleLabel1 = 1055,
    IdOptoStyleLabel2 = 1075,
    IdOptoStyleLabel3 = 1077,
    IdOptoStyleLabel4 = 1081,
    IdOptoStyleCombo1 = 1008,
    IdOptoStyleCombo2 = 1009,
    IdOptoStyleCombo3 = 1010,
    IdOptoStyleCombo4 = 1011,
    IdPeriodLabel1 = 1058,
    IdPeriodLabel2 = 1076,
    IdPeriodLabel3 = 1078,
    IdPeriodLabel4 = 1082,
    IdPeriodEdit1 = 1012,
    IdPeriodEdit2 = 1017,
    IdPeriodEdit3 = 1018,
    IdPeriodEdit4 = 1019,

    IdRelayStyleLabel1 = 1083,
    IdRelayStyleLabel2 = 1084,
    IdRelayStyleLabel3 = 1085,
    IdRelayStyleLabel4 = 1086,
    IdRelayStyleCombo1 = 1013,
    IdRelayStyleCombo2 = 1014,
    IdRelayStyleCombo3 = 1015,
    IdRelayStyleCombo4 = 1016,
};

// The array type accepts fewer than four initializers and fills the rest with 0, so a dropped
// entry still compiles and leaves an id that matches no control here.
inline constexpr std::array<int, 4> kOptoStyleLabels{IdOptoStyleLabel1, IdOptoStyleLabel2, IdOptoStyleLabel3,
                                                     IdOptoStyleLabel4};
inline constexpr std::array<int, 4> kOptoStyleCombos{IdOptoStyleCombo1, IdOptoStyleCombo2, IdOptoStyleCombo3,
                                                     IdOptoStyleCombo4};
inline constexpr std::array<int, 4> kPeriodLabels{IdPeriodLabel1, IdPeriodLabel2, IdPeriodLabel3, IdPeriodLabel4};
// These ids do not run on from the first: output 2 is 1017, while 1012 + 1 is IdRelayStyleCombo1.
// Index the table instead of adding to an id.
inline constexpr std::array<int, 4> kPeriodEdits{IdPeriodEdit1, IdPeriodEdit2, IdPeriodEdit3, IdPeriodEdit4};
inline constexpr std::array<int, 4> kRelayStyleLabels{IdRelayStyleLabel1, IdRelayStyleLabel2, IdRelayStyleLabel3,
                                                      IdRelayStyleLabel4};
inline constexpr std::array<int, 4> kRelayStyleCombos{IdRelayStyleCombo1, IdRelayStyleCombo2, IdRelayStyleCombo3,
                                                      IdRelayStyleCombo4};

} // namespace console::ids::updatedlg

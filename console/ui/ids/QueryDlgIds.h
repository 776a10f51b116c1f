// The query dialog's template (resources/dialogs/147.xrc) and its controls; its "Quit
// Query" button is the toolkit's wxID_CANCEL. The tables give the check boxes of channels
// 1 to 8 in order.
#pragma once

#include <array>

namespace console::ids::querydlg {

constexpr int kTemplate = 147;

enum ControlId : int {
    IdDeviceIdLabel = 1075,
    IdDeviceIdEdit = 1017,
    IdCounterLabel = 1076,
    IdCounterEdit = 1012,

    IdDigitalGroup = 1057,
    IdDigitalChannel1 = 1016,   // channel 1 stands apart from 2 to 8
    IdDigitalChannel2 = 1020,
    IdDigitalChannel3 = 1021,
    IdDigitalChannel4 = 1022,
    IdDigitalChannel5 = 1023,
    IdDigitalChannel6 = 1024,
    IdDigitalChannel7 = 1025,
    IdDigitalChannel8 = 1026,
    IdAnalogGroup = 1058,
    IdAnalogChannel1 = 1027,
    IdAnalogChannel2 = 1028,
    IdAnalogChannel3 = 1029,
    IdAnalogChannel4 = 1030,
    IdAnalogChannel5 = 1031,
    IdAnalogChannel6 = 1032,
    IdAnalogChannel7 = 1033,
    IdAnalogChannel8 = 1034,

    IdQueryAcquisition = 1013,
    IdQueryCounter = 1014,
    IdClearQueryLog = 1047,
    IdQueryList = 1035,
    IdLogGroup = 1080,
    IdQueryLogEdit = 1018,
};

inline constexpr std::array<int, 8> kDigitalChannelChecks{IdDigitalChannel1, IdDigitalChannel2, IdDigitalChannel3,
                                                          IdDigitalChannel4, IdDigitalChannel5, IdDigitalChannel6,
                                                          IdDigitalChannel7, IdDigitalChannel8};
inline constexpr std::array<int, 8> kAnalogChannelChecks{IdAnalogChannel1, IdAnalogChannel2, IdAnalogChannel3,
                                                         IdAnalogChannel4, IdAnalogChannel5, IdAnalogChannel6,
                                                         IdAnalogChannel7, IdAnalogChannel8};

} // namespace console::ids::querydlg

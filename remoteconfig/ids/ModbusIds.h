// The controls of the Modbus and clock page.
#pragma once

namespace remoteconfig::ids::modbus {

constexpr int kTemplate = 154;

enum ControlId : int {
    IdModbusModeCombo = 1008,
    IdRtuModeCombo = 1009,
    IdAddressEdit = 1012,      // Modbus slave address
    IdSetTime = 1013,          // push button
    IdTimeEdit = 1017,         // the computer's clock, read-only
    IdClockSourceCombo = 1037, // system time or manual setting
    IdWeekdayCombo = 1038,
    IdDatePicker = 1051,
    IdTimePicker = 1053,
    IdModbusModeLabel = 1055,
    IdModbusGroup = 1057,
    IdAddressLabel = 1058,
    IdRtuModeLabel = 1075,
    IdClockSourceLabel = 1076,
    IdTimeLabel = 1077,
};

} // namespace remoteconfig::ids::modbus

// The controls of the centre servers page: the number of centres, then a row per centre
// with its address, its port and (all but the backup centre) its socket function.
#pragma once

namespace remoteconfig::ids::dtubase {

constexpr int kTemplate = 152;

enum ControlId : int {
    IdCentreCountCombo = 1008,   // editable; its list is the template's
    IdMainSocketCombo = 1009,
    IdMainAddressEdit = 1012,
    IdMainPortEdit = 1017,
    IdBackupAddressEdit = 1018,
    IdBackupPortEdit = 1036,
    IdCentre2SocketCombo = 1037,
    IdCentre3SocketCombo = 1038,
    IdCentre2AddressEdit = 1039,
    IdCentre2PortEdit = 1040,
    IdCentre3AddressEdit = 1041,
    IdCentre3PortEdit = 1042,
    IdCentre4AddressEdit = 1043,
    IdCentre4PortEdit = 1044,
    IdCentre5AddressEdit = 1045,
    IdCentre5PortEdit = 1046,
    IdCentre4SocketCombo = 1047,
    IdCentre5SocketCombo = 1048,
    IdCentresGroup = 1066,
    IdMainCentreLabel = 1067,
    IdBackupCentreLabel = 1068,
    IdCentre2Label = 1069,
    IdCentreCountLabel = 1071,
    IdCentre3Label = 1072,
    IdCentre4Label = 1073,
    IdCentre5Label = 1074,
};

} // namespace remoteconfig::ids::dtubase

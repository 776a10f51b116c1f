// The firmware-upgrade dialog's template (resources/dialogs/156.xrc) and its controls; its
// "Setup And Upgrade" and "Quit Upgrade" buttons are the toolkit's wxID_OK and wxID_CANCEL.
#pragma once

namespace console::ids::upgradedlg {

constexpr int kTemplate = 156;

enum ControlId : int {
    IdDeviceIdLabel = 1057,
    IdDeviceIdEdit = 1012,

    IdSettingsGroup = 1055,
    IdServerIpLabel = 1058,
    IdServerIpEdit = 1049,
    IdServerPortLabel = 1075,
    IdServerPortCombo = 1038,
    IdProtocolLabel = 1076,
    IdProtocolCombo = 1009,
    IdVersionNameLabel = 1077,
    IdVersionNameEdit = 1017,

    IdVersionGroup = 1078,
    IdAppVersionLabel = 1019,
    IdAppVersionEdit = 1039,
    IdQueryVersion = 1013,

    IdLogGroup = 1081,
    IdLogEdit = 1018,
};

} // namespace console::ids::upgradedlg

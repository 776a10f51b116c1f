// The controls of the remote-configuration dialog's template.
#pragma once

namespace remoteconfig::ids::dialog {

constexpr int kTemplate = 146;

enum ControlId : int {
    IdLoad = 1,              // push button; also the template's default button
    IdTabs = 1010,           // the seven pages
    IdCommandEdit = 1012,    // the typed AT command
    IdSet = 1013,
    IdSend = 1014,
    IdNewLineBox = 1016,     // check box: the command ends in CR LF
    IdLogEdit = 1017,        // the configuration log
    IdDeviceIdEdit = 1018,
    IdDeviceIdLabel = 1019,
    IdClearLog = 1047,
    IdStopLoad = 1048,
    IdCommandGroup = 1055,   // group box around the command edit, its box and Send
    IdLogGroup = 1076,       // group box around the log
};

} // namespace remoteconfig::ids::dialog

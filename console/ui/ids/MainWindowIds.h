// The main window's template (resources/dialogs/102.xrc) and its controls. Its commands
// are in CommandIds.h, its menus in MenuIds.h (both beside this file).
#pragma once

namespace console::ids::mainwindow {

constexpr int kTemplate = 102;
// The program's icon (resources/images/128.png): the window's and the tray's.
constexpr unsigned kAppIcon = 128;

enum ControlId : int {
    IdDeviceList = 1002,
    IdLogPane = 1003,
    IdVerticalBar = 1004,     // placeholder of the bar between the log pane and the right side
    IdHorizontalBar = 1005,   // placeholder of the bar between the device list and the pages
    IdPageTab = 1010,
};

} // namespace console::ids::mainwindow

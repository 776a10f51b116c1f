// The main window's command identifiers (the same in the menus, the toolbar and the tray
// menu) and its tab indexes.
#pragma once

namespace console {

enum CommandId : int {
    IdStartService = 32771,
    IdStopService = 32772,
    IdServiceSetting = 32774,
    IdRemoteConfig = 32779,
    IdDataQuery = 32780,
    IdClearLog = 32781,
    IdExit = 32784,
    IdResetDevice = 32786,
    IdAbout = 32788,
    IdUpgrade = 32791,
    IdShowWindow = 32792,
    IdHideWindow = 32793,
    IdClearReturnList = 32796,
    IdClearAlarmList = 32797,
};

// The window identifier of a command (the menus name theirs "ID_<command>"; window
// identifiers of this toolkit stay below 0x7fff).
int CommandWxId(int command);

// Tab index of each page.
enum PageTab : int { TabReturn = 0, TabSend = 1, TabControl = 2, TabAlarm = 3, TabCount = 4 };

} // namespace console

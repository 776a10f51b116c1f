// The program's three settings and their file "DataCenter.ini" beside the program.
// No windows here: the main window and the settings dialog call these.
#pragma once

#include <string>
#include <string_view>

namespace console {

// Full name of the settings file; built once at start-up (MakeIniPath of the program's
// directory) and used by every reader and the writer. UI thread only.
extern std::string IniPath;

// The settings file inside `directory` ("/" joins them; an empty directory gives the
// bare file name, found in the working directory).
std::string MakeIniPath(std::string_view directory);

// The three value texts as the file holds them (at most 99 characters each, empty
// when missing).
struct ServiceSettings {
    std::string portText;
    std::string offTimeText;
    std::string serverFlagText;
};

ServiceSettings ReadServiceSettings(const std::string& path);

// 1 exactly when the `ServerFlag` text converts to 0 (also empty or letters): TCP.
int TcpModeFromFlagText(std::string_view serverFlagText);

// Writes `PORT`, `OffTime` and `ServerFlag` ("0" for TCP, "1" for UDP), in this order,
// in one replacement of the file. False when any of the three could not be written; a
// failed write of the file leaves it exactly as it was.
bool WriteServiceSettings(const std::string& path, std::string_view portText,
                          std::string_view offTimeText, bool tcp);

// Sets the engine's `ListenPort`, `OfflineSeconds` and `TcpModeFlag` from the texts.
void ApplyServiceSettings(std::string_view portText, std::string_view offTimeText, bool tcp);

// "TCP" or "UDP".
const char* ServiceModeText(bool tcp);

} // namespace console

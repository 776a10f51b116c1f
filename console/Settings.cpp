/*
 * Carries the three settings between the ini file, their text form and the protocol engine's
 * variables. Reading and writing deal in text; numbers appear only in TcpModeFromFlagText and
 * ApplyServiceSettings. The mode flag is inverted on the way: TCP is "0" in the file but 1 in
 * TcpModeFlag, so a value must not be copied straight across.
 */
#include "console/Settings.h"

#include "platform/sys/Ini.h"
#include "protocol/Transport.h"

namespace console {

std::string IniPath;

namespace {
constexpr const char* kFileName = "DataCenter.ini";
constexpr const char* kPort = "PORT";
constexpr const char* kOffTime = "OffTime";
constexpr const char* kServerFlag = "ServerFlag";
} // namespace

std::string MakeIniPath(std::string_view directory)
{
    std::string dir(directory);
    // "/data//" becomes "/data". The size test keeps a lone "/", which would otherwise turn empty
    // and select the working directory.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (dir.empty())
        return kFileName;
    if (dir == "/")
        return std::string("/") + kFileName;
    return dir + "/" + kFileName;
}

ServiceSettings ReadServiceSettings(const std::string& path)
{
    ServiceSettings s;
    // Each name is passed twice, as in WriteServiceSettings, so both address the same entry.
    s.portText = platform::IniReadString(path, kPort, kPort);
    s.offTimeText = platform::IniReadString(path, kOffTime, kOffTime);
    s.serverFlagText = platform::IniReadString(path, kServerFlag, kServerFlag);
    return s;
}

int TcpModeFromFlagText(std::string_view serverFlagText)
{
    return platform::DecimalValue(serverFlagText) == 0 ? 1 : 0;
}

bool WriteServiceSettings(const std::string& path, std::string_view portText,
                          std::string_view offTimeText, bool tcp)
{
    // One replacement of the file for the three: a failed write changes none of them.
    const platform::IniEntry entries[] = {
        {kPort, kPort, portText},
        {kOffTime, kOffTime, offTimeText},
        {kServerFlag, kServerFlag, tcp ? "0" : "1"},
    };
    return platform::IniWriteStrings(path, entries);
}

void ApplyServiceSettings(std::string_view portText, std::string_view offTimeText, bool tcp)
{
    protocol::ListenPort = platform::DecimalValue(portText);
    protocol::OfflineSeconds = platform::DecimalValue(offTimeText);
    protocol::TcpModeFlag = tcp ? 1 : 0;
}

const char* ServiceModeText(bool tcp)
{
    return tcp ? "TCP" : "UDP";
}

} // namespace console

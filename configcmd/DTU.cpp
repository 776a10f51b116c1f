// The common sender, the constant commands and the setters of CDTU.
#include "configcmd/DTU.h"

#include "protocol/Frame.h"
#include "protocol/Transport.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// A value that carries CR, LF or NUL would end the command early and start another.
bool IsSafeValue(const std::string& value)
{
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

// Formats into out (room bytes, cleared first). False when the text does not fit: the
// caller then sends nothing rather than a command cut short of its line end.
__attribute__((format(printf, 3, 4))) bool FormatAt(char* out, size_t room, const char* format, ...)
{
    std::memset(out, 0, room);
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out, room, format, args);
    va_end(args);
    return n >= 0 && static_cast<size_t>(n) < room;
}

} // namespace

CDTU::CDTU() : send_(protocol::SendToDevice) {}

CDTU::CDTU(DeviceSendFunction send) : send_(send) {}

CDTU::~CDTU() = default;

void CDTU::SetDeviceKey(uint32_t key)
{
    key_ = key;
    hasKey_ = true;
}

int CDTU::SendAtCommand(const std::string& idText, const char* text)
{
    if (!hasKey_ || send_ == nullptr || text == nullptr)
        return 0;
    const size_t n = std::strlen(text);
    if (n > static_cast<size_t>(protocol::kMaxFrameData))
        return 0;
    // The escaped frame of at most 2033 data bytes stays well below 64 KiB.
    const std::vector<uint8_t> frame = protocol::BuildFrame(reinterpret_cast<const uint8_t*>(text),
                                                            static_cast<int>(n), idText, kAtCommandClass,
                                                            kAtCommandCode);
    if (frame.empty())
        return 0;
    return send_(key_, static_cast<uint16_t>(frame.size()), frame.data());
}

bool CDTU::SendText(const std::string& idText, const char* text)
{
    return SendAtCommand(idText, text) != 0;
}

bool CDTU::SendShow(const std::string& idText) { return SendText(idText, "at+show\r\n"); }

bool CDTU::SendReset(const std::string& idText, int, int) { return SendText(idText, "AT+RESET\r\n"); }

bool CDTU::SendVersionQuery(const std::string& idText) { return SendText(idText, "at+ver\r\n"); }

bool CDTU::SendFactoryReset(const std::string& idText) { return SendText(idText, "at+factory\r\n"); }

// Per shape: the check of the arguments and the arguments in the order the format takes them.
#define TESSALY_AT_CHECK_TEXT IsSafeValue(value)
#define TESSALY_AT_CHECK_SIGNED true
#define TESSALY_AT_CHECK_UNSIGNED true
#define TESSALY_AT_CHECK_INDEXED_TEXT IsSafeValue(value)
#define TESSALY_AT_CHECK_INDEXED_SIGNED true
#define TESSALY_AT_CHECK_CHANNEL_TEXT IsSafeValue(value)
#define TESSALY_AT_CHECK_CHANNEL_SIGNED true
#define TESSALY_AT_CHECK_CHANNEL_UNSIGNED true

#define TESSALY_AT_FORMAT_TEXT value.c_str()
#define TESSALY_AT_FORMAT_SIGNED value
#define TESSALY_AT_FORMAT_UNSIGNED value
#define TESSALY_AT_FORMAT_INDEXED_TEXT index, value.c_str()
#define TESSALY_AT_FORMAT_INDEXED_SIGNED index, value
#define TESSALY_AT_FORMAT_CHANNEL_TEXT channel, value.c_str()
#define TESSALY_AT_FORMAT_CHANNEL_SIGNED channel, value
#define TESSALY_AT_FORMAT_CHANNEL_UNSIGNED channel, value

#define TESSALY_DEFINE_SETTER(name, format, shape)                                            \
    bool CDTU::name(const std::string& idText, TESSALY_AT_ARGS_##shape)                       \
    {                                                                                         \
        char text[kAtTextRoom];                                                               \
        return TESSALY_AT_CHECK_##shape && FormatAt(text, sizeof text, format, TESSALY_AT_FORMAT_##shape) && \
               SendText(idText, text);                                                        \
    }
TESSALY_AT_SETTERS(TESSALY_DEFINE_SETTER)
#undef TESSALY_DEFINE_SETTER

bool CDTU::SetAdminNumbers(const std::string& idText, const std::string& value)
{
    char text[kAdminTextRoom];
    return IsSafeValue(value) && FormatAt(text, sizeof text, "AT+RTUSETADMINNO=%s\r\n", value.c_str()) &&
           SendText(idText, text);
}

bool CDTU::SetDnsServer(const std::string& idText, const std::string& value, int index)
{
    char text[kAtTextRoom];
    bool formatted;
    if (!IsSafeValue(value))
        return false;
    if (index == -1)
        formatted = FormatAt(text, sizeof text, "at+dnssv2=%s\r\n", value.c_str());
    else if (index >= 1 && index <= 4)
        formatted = FormatAt(text, sizeof text, "at+dnssvr%d=%s\r\n", index, value.c_str());
    else
        formatted = FormatAt(text, sizeof text, "at+dnssvr=%s\r\n", value.c_str());
    return formatted && SendText(idText, text);
}

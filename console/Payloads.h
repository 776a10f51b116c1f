// What the transparent-data page and the optocoupler/relay page send, apart from their
// windows: the hexadecimal text conversions, the checks in the order the pages make
// them, and the frames. Contents are GBK bytes (the device's encoding). Thread safe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/DeviceId.h"

namespace console {

// Each byte as "%02X " (two upper-case digits and a blank).
std::string BytesToHexText(std::string_view bytes);

// Converts hexadecimal byte text: blanks are skipped, two digits in a row (blanks
// between them allowed) make one byte, a last digit without partner is dropped.
// Returns the number of bytes made, or -1 when a character that is neither a blank nor
// a hexadecimal digit ended the conversion (the bytes made before it are in `out`).
int HexTextToBytes(std::string_view text, std::vector<uint8_t>& out);

// Transparent data: class 0xD0, command 0xFE; at most 1435 data bytes, so that the frame
// before escaping stays within 1450 bytes.
constexpr int kMaxTransparentBytes = 1435;

enum class TransparentRefusal {
    None,
    NoDevice,     // empty device ID
    NoContent,    // empty content
    BadHex,       // hexadecimal content with a character that is not a digit or a blank
    TooLong,      // more than 1435 data bytes
    BadDeviceId,  // ID not 8 characters, or not hexadecimal
};

struct SendPlan {
    int refusal = 0;                 // the page's refusal enum, as int (0: none)
    int squareWaveOutput = 0;        // relay page: the optocoupler named in its box
    protocol::DeviceKey key = 0;
    std::vector<uint8_t> data;       // the message's data bytes
    std::vector<uint8_t> frame;      // escaped, ready for SendToDevice
};

// The checks and frame of the page's Send button. `content` is the edit's GBK text.
SendPlan PlanTransparentSend(std::string_view deviceId, std::string_view content, bool hex);

// The content conversions of the "HEX Send" box (GBK texts). After ticking: the content
// as hexadecimal text, or nullopt (the box is unticked again) for an empty content.
std::optional<std::string> HexSendTicked(std::string_view content);
// After unticking: the bytes as text up to the first zero byte, or nullopt (the box is
// ticked again) when no byte converts.
std::optional<std::string> HexSendUnticked(std::string_view hexText);

// Optocoupler and relay control: class 0xD0, command 0x11.
enum class RelayRefusal { None, NoDevice, BadDeviceId, SquareWave, NoOperation };

// One output's row on the page: the chosen entry of its style list (-1: none) and, for
// an optocoupler, the text of its period edit.
struct OutputChoice {
    int style = -1;
    std::string periodText;
};

constexpr int kSquareWaveStyle = 5;

// Items in the order of the output numbers (1-4 optocouplers, 5-8 relays); a relay's
// period is always 0; the period text's decimal value is sent for every optocoupler
// style as its 32-bit pattern, big-endian.
SendPlan PlanRelayControl(std::string_view deviceId, const std::array<OutputChoice, 4>& opto,
                          const std::array<OutputChoice, 4>& relay);

} // namespace console

// What the operator pages and dialogs send, apart from their windows: the hexadecimal
// text conversions, the checks in the order the windows make them, and the frames of
// transparent data, relay control, channel and counter queries, the restart and the
// upgrade parameters. Contents are GBK bytes (the device's encoding). Thread safe.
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

// ---- queries (class 0xD0, commands 0x12 and 0x13) ----------------------------------------

enum class QueryRefusal { None, BadDeviceId, NoChannel };

// Process-wide sequence of the channel queries: 0 at start, advanced before every
// channel query, back to 0 when it would pass 0xFFFF. Thread safe.
uint16_t AdvanceQuerySequence();
uint16_t CurrentQuerySequence();
void SetQuerySequence(uint16_t value);   // tests

// Data of a channel query: the sequence's low byte, the number of ticked digital
// channels and their numbers (1-8, ascending), then the same for the analog channels.
std::vector<uint8_t> ChannelQueryPayload(uint8_t sequenceByte, const std::array<bool, 8>& digital,
                                         const std::array<bool, 8>& analog);

// The query dialog's "Query Acquisition Info": ID check, channel check, then the
// sequence advances and the frame is built. Refused plans advance nothing.
SendPlan PlanChannelQuery(std::string_view deviceId, const std::array<bool, 8>& digital,
                          const std::array<bool, 8>& analog);
// "Query Counter": ID check, then the frame without data.
SendPlan PlanCounterQuery(std::string_view deviceId);

// ---- restart (0xD0 0x24) and version query (0xD0 0x35): ID check, frame without data --

SendPlan PlanResetDevice(std::string_view deviceId);
SendPlan PlanQueryVersion(std::string_view deviceId);

// ---- upgrade parameters (class 0xD0, command 0x30) ----------------------------------------

constexpr size_t kUpgradeParamsBytes = 94;
constexpr size_t kUpgradeAddressBytes = 20;
constexpr size_t kUpgradePortBytes = 5;
constexpr size_t kUpgradeVersionBytes = 40;

enum class UpgradeRefusal { None, NoProtocol, NoAddress, NoPort, NoVersion, VersionTooLong, BadDeviceId };

// What the upgrade dialog's fields hold. Texts are GBK bytes: the limits count bytes, so
// a name of double-byte characters can never overrun its field.
struct UpgradeFields {
    int protocolEntry = -1;        // 0 TCP, 1 UDP, -1 none chosen
    std::string addressText;       // dotted decimal
    std::string portText;
    std::string versionName;
};

// Four decimal numbers 0-255 joined by dots: all that an address field can hold.
bool IsDottedAddress(std::string_view text);

// The checks before the password prompt, in their order: protocol, address (empty, not
// a dotted address, or longer than its 20 bytes), port, version name (empty; more than
// its 40 bytes).
UpgradeRefusal CheckUpgradeFields(const UpgradeFields& fields);

// The 94 data bytes. Fields are cut to their sizes; call after CheckUpgradeFields.
std::array<uint8_t, kUpgradeParamsBytes> UpgradeParamsPayload(const UpgradeFields& fields);

// After the password was accepted: the payload and the frame, or BadDeviceId.
SendPlan PlanUpgradeParams(std::string_view deviceId, const UpgradeFields& fields);

} // namespace console

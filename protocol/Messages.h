// The device message set: every message is one frame named by (class, command).
//   0xD0 centre -> device command or acknowledgement (version 2, BuildFrame)
//   0x50 device -> centre answer, report or data
//   0xDD centre -> device firmware transfer (version 1, except the empty DD FF answer)
//   0x55 device -> centre firmware transfer
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace protocol {

namespace msgclass {
constexpr uint8_t kCommand = 0xD0;
constexpr uint8_t kDevice = 0x50;
constexpr uint8_t kUpgradeCommand = 0xDD;
constexpr uint8_t kUpgradeDevice = 0x55;
} // namespace msgclass

// Command bytes, by the name of the message.
namespace msgcmd {
constexpr uint8_t kRegistration = 0x00;
constexpr uint8_t kHeartbeat = 0x01;
constexpr uint8_t kDataReport = 0x10;
constexpr uint8_t kRelayControl = 0x11;
constexpr uint8_t kChannelQuery = 0x12;
constexpr uint8_t kCounterQuery = 0x13;
constexpr uint8_t kAlarmReport = 0x14;
constexpr uint8_t kAtCommand = 0x20;
constexpr uint8_t kResetDevice = 0x24;
constexpr uint8_t kSetUpgradeParams = 0x30;
constexpr uint8_t kQueryVersion = 0x35;
constexpr uint8_t kTransparentData = 0xFE;      // centre -> device
constexpr uint8_t kTransparentFromDevice = 0xFF; // device -> centre
constexpr uint8_t kUpgradeRequest = 0x01;       // 55 01
constexpr uint8_t kUpgradeResponse = 0x01;      // DD 01
constexpr uint8_t kUpgradeReady = 0x02;         // 55 02
constexpr uint8_t kDataBlock = 0x03;            // DD 03
constexpr uint8_t kBlockAck = 0x03;             // 55 03
constexpr uint8_t kStopUpgrade = 0x05;          // DD 05
constexpr uint8_t kUpgradeFinished = 0x05;      // 55 05
constexpr uint8_t kUpgradeEcho = 0xFF;          // 55 FF, answered DD FF
} // namespace msgcmd

// What the centre answers a device message with.
enum class Answer : uint8_t {
    None,          // no answer
    ByService,     // the data service answers it itself (registration)
    Ack,           // answerClass/answerCommand with data {01}
    AckReport,     // answerClass/answerCommand with data {01, report number = d[0]}
    Empty,         // answerClass/answerCommand without data
    Upgrade,       // the firmware server decides (DD 01, DD 03 bursts or DD 05)
};

enum class Direction : uint8_t { ToDevice, FromDevice };

struct MessageInfo {
    uint8_t cls;
    uint8_t cmd;
    const char* name;       // "DataReport", "AtCommand answer", ...
    Direction direction;
    bool replyText;         // device messages: its data joins the device's reply text
    Answer answer;
    uint8_t answerClass;    // meaningful for Ack, AckReport and Empty
    uint8_t answerCommand;
};

// The whole catalogue, centre and device messages alike.
std::span<const MessageInfo> MessageTable();

// The entry of (cls, cmd) in the given direction, or null for a message outside the set.
const MessageInfo* FindMessage(uint8_t cls, uint8_t cmd, Direction direction = Direction::FromDevice);

// Whether a parsed device frame that the firmware server did not take is reply text:
// 50 10, 50 12, 50 13, 50 14, 50 24, 50 30, 50 35 and 50 FF are not; everything else
// (also frames outside the set and refused firmware-transfer frames) is.
bool IsReplyText(uint8_t cls, uint8_t cmd);

// Builds the centre's answer to the device message (cls, cmd) with data d (n bytes) for
// `idText` into `out` (room bytes). Returns the frame length, or 0 when the message is
// not answered this way (None, ByService, Upgrade or outside the set).
int BuildAnswer(uint8_t out[], int room, uint8_t cls, uint8_t cmd, const uint8_t d[], int n,
                std::string_view idText);
// The same for the device whose identity bytes (DeviceIdBcd) are `id`.
int BuildAnswer(uint8_t out[], int room, uint8_t cls, uint8_t cmd, const uint8_t d[], int n,
                const uint8_t id[4]);

} // namespace protocol

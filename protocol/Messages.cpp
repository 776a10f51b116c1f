#include "protocol/Messages.h"

#include <array>

#include "protocol/DeviceId.h"
#include "protocol/Frame.h"

namespace protocol {

namespace {

using D = Direction;
using A = Answer;
constexpr uint8_t C = msgclass::kCommand;
constexpr uint8_t V = msgclass::kDevice;
constexpr uint8_t UC = msgclass::kUpgradeCommand;
constexpr uint8_t UV = msgclass::kUpgradeDevice;

// Command bytes repeat across classes and directions, so only the triple (class, command,
// direction) identifies a row: 0x01 is Heartbeat under 0x50 but UpgradeRequest under 0x55. The
// array size must follow the number of rows, because a size too large would add zeroed entries
// with a null name.
constexpr std::array<MessageInfo, 27> kTable{{
    {V, 0x00, "Registration", D::FromDevice, true, A::ByService, C, 0x00},
    {V, 0x01, "Heartbeat", D::FromDevice, true, A::Ack, C, 0x01},
    {V, 0x10, "DataReport", D::FromDevice, false, A::AckReport, C, 0x10},
    {C, 0x11, "RelayControl", D::ToDevice, false, A::None, 0, 0},
    {V, 0x11, "RelayControl answer", D::FromDevice, true, A::None, 0, 0},
    {C, 0x12, "ChannelQuery", D::ToDevice, false, A::None, 0, 0},
    {V, 0x12, "ChannelQuery answer", D::FromDevice, false, A::None, 0, 0},
    {C, 0x13, "CounterQuery", D::ToDevice, false, A::None, 0, 0},
    {V, 0x13, "CounterQuery answer", D::FromDevice, false, A::None, 0, 0},
    {V, 0x14, "AlarmReport", D::FromDevice, false, A::AckReport, C, 0x14},
    {C, 0x20, "AtCommand", D::ToDevice, false, A::None, 0, 0},
    {V, 0x20, "AtCommand answer", D::FromDevice, true, A::None, 0, 0},
    {C, 0x24, "ResetDevice", D::ToDevice, false, A::None, 0, 0},
    {V, 0x24, "ResetDevice answer", D::FromDevice, false, A::None, 0, 0},
    {C, 0x30, "SetUpgradeParams", D::ToDevice, false, A::None, 0, 0},
    {V, 0x30, "SetUpgradeParams answer", D::FromDevice, false, A::None, 0, 0},
    {C, 0x35, "QueryVersion", D::ToDevice, false, A::None, 0, 0},
    {V, 0x35, "QueryVersion answer", D::FromDevice, false, A::None, 0, 0},
    {C, 0xFE, "TransparentData", D::ToDevice, false, A::None, 0, 0},
    {V, 0xFF, "TransparentData from the device", D::FromDevice, false, A::None, 0, 0},
    {UV, 0x01, "UpgradeRequest", D::FromDevice, false, A::Upgrade, 0, 0},
    {UV, 0x02, "UpgradeReady", D::FromDevice, false, A::Upgrade, 0, 0},
    {UC, 0x03, "DataBlock", D::ToDevice, false, A::None, 0, 0},
    {UV, 0x03, "BlockAck", D::FromDevice, false, A::Upgrade, 0, 0},
    {UC, 0x05, "StopUpgrade", D::ToDevice, false, A::None, 0, 0},
    {UV, 0x05, "UpgradeFinished", D::FromDevice, false, A::None, 0, 0},
    {UV, 0xFF, "UpgradeEcho", D::FromDevice, true, A::Empty, UC, 0xFF},
}};

} // namespace

std::span<const MessageInfo> MessageTable() { return kTable; }

const MessageInfo* FindMessage(uint8_t cls, uint8_t cmd, Direction direction)
{
    // The first match wins, so a second row with the same triple would never be found.
    for (const auto& m : kTable)
        if (m.cls == cls && m.cmd == cmd && m.direction == direction)
            return &m;
    return nullptr;
}

bool IsReplyText(uint8_t cls, uint8_t cmd)
{
    // This test comes before the lookup, so the replyText column of the 0x55 rows has no effect
    // here.
    if (cls != msgclass::kDevice)
        return true;   // 55 xx here was refused by the firmware server, or is 55 FF
    // Device messages as the table marks them; a message outside the set is reply text.
    const MessageInfo* m = FindMessage(cls, cmd, Direction::FromDevice);
    return !m || m->replyText;
}

int BuildAnswer(uint8_t out[], int room, uint8_t cls, uint8_t cmd, const uint8_t d[], int n,
                std::string_view idText)
{
    uint8_t id[4];
    IdTextToBcd(idText, id);
    return BuildAnswer(out, room, cls, cmd, d, n, id);
}

int BuildAnswer(uint8_t out[], int room, uint8_t cls, uint8_t cmd, const uint8_t d[], int n,
                const uint8_t id[4])
{
    const MessageInfo* m = FindMessage(cls, cmd, Direction::FromDevice);
    if (!m)
        return 0;
    uint8_t data[2] = {0x01, 0x00};
    switch (m->answer) {
    case Answer::Ack:
        return BuildFrameWithId(out, room, 2, id, m->answerClass, m->answerCommand, data, 1);
    case Answer::AckReport:
        data[1] = (d && n > 0) ? d[0] : 0;   // the report number; 0 when the data is empty
        return BuildFrameWithId(out, room, 2, id, m->answerClass, m->answerCommand, data, 2);
    case Answer::Empty:
        return BuildFrameWithId(out, room, 2, id, m->answerClass, m->answerCommand, nullptr, 0);
    default:
        return 0;
    }
}

} // namespace protocol

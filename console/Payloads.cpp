/*
 * Turns what the operator entered into a SendPlan: either a refusal code or the data bytes and the
 * frame built from them. Each Plan function runs its checks in a fixed order, stops at the first
 * that fails, and calls BuildFrame only when all have passed. The payload builders and text
 * conversions below them do no refusing by device ID, so they can be used by themselves. The one
 * state shared between calls is the atomic sequence number, which only an accepted channel query
 * advances here.
 */
#include "console/Payloads.h"

#include <algorithm>
#include <atomic>

#include "platform/sys/Ini.h"
#include "protocol/Frame.h"
#include "protocol/Messages.h"

namespace console {
namespace {

using protocol::CheckDeviceId;
using protocol::msgclass::kCommand;
namespace msgcmd = protocol::msgcmd;

std::atomic<uint16_t> QuerySequence{0};

// A message without data bytes for a checked device ID (refusal 1 otherwise).
SendPlan PlanEmptyMessage(std::string_view deviceId, uint8_t cmd)
{
    SendPlan plan;
    if (!CheckDeviceId(deviceId, plan.key)) {
        plan.refusal = 1;
        return plan;
    }
    plan.frame = protocol::BuildFrame(nullptr, 0, deviceId, kCommand, cmd);
    return plan;
}

} // namespace

std::string BytesToHexText(std::string_view bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    // The unsigned type matters: a GBK byte such as 0xB0 would be negative as a signed char, and
    // its shift would index outside kDigits.
    for (unsigned char b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
        out.push_back(' ');
    }
    return out;
}

int HexTextToBytes(std::string_view text, std::vector<uint8_t>& out)
{
    out.clear();
    // Holds the first digit of a pair until its partner comes, -1 when none is waiting. Thus "1 2
    // 3" gives the single byte 0x12, and the 3 left in high is dropped.
    int high = -1;
    for (char c : text) {
        if (c == ' ')
            continue;
        const int d = protocol::HexValue(c);
        if (d < 0)
            return -1;
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | d));
            high = -1;
        }
    }
    return static_cast<int>(out.size());
}

SendPlan PlanTransparentSend(std::string_view deviceId, std::string_view content, bool hex)
{
    SendPlan plan;
    // The plan is returned as filled so far: after BadHex, data still holds the bytes converted
    // before the bad character, so refusal must be looked at first.
    auto refuse = [&](TransparentRefusal r) {
        plan.refusal = static_cast<int>(r);
        return plan;
    };
    if (deviceId.empty())
        return refuse(TransparentRefusal::NoDevice);
    if (content.empty())
        return refuse(TransparentRefusal::NoContent);
    if (hex) {
        if (HexTextToBytes(content, plan.data) < 0)
            return refuse(TransparentRefusal::BadHex);
    } else {
        plan.data.assign(content.begin(), content.end());
    }
    // Checked after the conversion, so the limit counts bytes to send and not the characters of
    // the hexadecimal text.
    if (plan.data.size() > static_cast<size_t>(kMaxTransparentBytes))
        return refuse(TransparentRefusal::TooLong);
    // Also fills plan.key. An ID that is present but malformed is reported only when the content
    // has passed.
    if (!CheckDeviceId(deviceId, plan.key))
        return refuse(TransparentRefusal::BadDeviceId);
    plan.frame = protocol::BuildFrame(plan.data.data(), static_cast<int>(plan.data.size()), deviceId,
                                      kCommand, msgcmd::kTransparentData);
    return plan;
}

std::optional<std::string> HexSendTicked(std::string_view content)
{
    // 16383 bytes become 49149 characters, which fits within the 49535 that HexSendUnticked reads,
    // so a full-length text converts back whole.
    constexpr size_t kMaxRead = 16383;
    if (content.empty())
        return std::nullopt;
    return BytesToHexText(content.substr(0, kMaxRead));
}

std::optional<std::string> HexSendUnticked(std::string_view hexText)
{
    constexpr size_t kMaxRead = 49535;
    std::vector<uint8_t> bytes;
    // Only a result of 0 is refused. A -1 goes on with the bytes made before the bad character:
    // "41 42 G" gives "AB".
    if (HexTextToBytes(hexText.substr(0, kMaxRead), bytes) == 0)
        return std::nullopt;
    std::string text;
    for (uint8_t b : bytes) {
        if (b == 0)
            break;
        text.push_back(static_cast<char>(b));
    }
    return text;
}

SendPlan PlanRelayControl(std::string_view deviceId, const std::array<OutputChoice, 4>& opto,
                          const std::array<OutputChoice, 4>& relay)
{
    SendPlan plan;
    auto refuse = [&](RelayRefusal r) {
        plan.refusal = static_cast<int>(r);
        // Items may already have been added when a later optocoupler is refused, so the partial
        // data is removed.
        plan.data.clear();
        return plan;
    };
    if (deviceId.empty())
        return refuse(RelayRefusal::NoDevice);
    if (!CheckDeviceId(deviceId, plan.key))
        return refuse(RelayRefusal::BadDeviceId);

    // Place for the item count, filled in once all items are known.
    plan.data.push_back(0);
    // Adds six bytes: output, style and the period with its highest byte first. Output 2, style 5
    // and period 1000 give 02 05 00 00 03 E8.
    auto addItem = [&](int output, int style, uint32_t period) {
        plan.data.push_back(static_cast<uint8_t>(output));
        plan.data.push_back(static_cast<uint8_t>(style));
        for (int shift = 24; shift >= 0; shift -= 8)
            plan.data.push_back(static_cast<uint8_t>(period >> shift));
    };
    for (int i = 0; i < 4; ++i) {
        if (opto[i].style < 0)
            continue;
        // A square wave needs a period text; the output number is kept so that the page can name
        // the optocoupler concerned.
        if (opto[i].style == kSquareWaveStyle && opto[i].periodText.empty()) {
            plan.squareWaveOutput = i + 1;
            return refuse(RelayRefusal::SquareWave);
        }
        addItem(i + 1, opto[i].style, static_cast<uint32_t>(platform::DecimalValue(opto[i].periodText)));
    }
    for (int i = 0; i < 4; ++i)
        if (relay[i].style >= 0)
            addItem(5 + i, relay[i].style, 0);
    // The count byte is left out before dividing by the item size: 13 bytes are 2 items.
    const size_t items = (plan.data.size() - 1) / 6;
    if (items == 0)
        return refuse(RelayRefusal::NoOperation);
    plan.data[0] = static_cast<uint8_t>(items);
    plan.frame = protocol::BuildFrame(plan.data.data(), static_cast<int>(plan.data.size()), deviceId,
                                      kCommand, msgcmd::kRelayControl);
    return plan;
}

uint16_t AdvanceQuerySequence()
{
    // 0xFFFF wraps to 0 with the type's own arithmetic.
    return static_cast<uint16_t>(QuerySequence.fetch_add(1) + 1);
}

uint16_t CurrentQuerySequence()
{
    return QuerySequence.load();
}

void SetQuerySequence(uint16_t value)
{
    QuerySequence.store(value);
}

std::vector<uint8_t> ChannelQueryPayload(uint8_t sequenceByte, const std::array<bool, 8>& digital,
                                         const std::array<bool, 8>& analog)
{
    std::vector<uint8_t> data{sequenceByte};
    for (const auto* group : {&digital, &analog}) {
        // An index and not a reference, because the push_back calls that follow may move the
        // vector's storage. For sequence byte 7, digital channels 1 and 3 and no analog ones, the
        // result is 07 02 01 03 00.
        const size_t countAt = data.size();
        data.push_back(0);
        for (int channel = 1; channel <= 8; ++channel)
            if ((*group)[static_cast<size_t>(channel - 1)])
                data.push_back(static_cast<uint8_t>(channel));
        data[countAt] = static_cast<uint8_t>(data.size() - countAt - 1);
    }
    return data;
}

SendPlan PlanChannelQuery(std::string_view deviceId, const std::array<bool, 8>& digital,
                          const std::array<bool, 8>& analog)
{
    SendPlan plan;
    if (!CheckDeviceId(deviceId, plan.key)) {
        plan.refusal = static_cast<int>(QueryRefusal::BadDeviceId);
        return plan;
    }
    const auto ticked = [](const std::array<bool, 8>& group) {
        for (bool b : group)
            if (b)
                return true;
        return false;
    };
    if (!ticked(digital) && !ticked(analog)) {
        plan.refusal = static_cast<int>(QueryRefusal::NoChannel);
        return plan;
    }
    // Uses the value returned by the advance, so that two threads never send the same one by
    // reading the sequence afterwards. Only the low byte travels: 0x0100 is sent as 0, and the
    // first query after the start carries 1.
    plan.data = ChannelQueryPayload(static_cast<uint8_t>(AdvanceQuerySequence() & 0xFF), digital, analog);
    plan.frame = protocol::BuildFrame(plan.data.data(), static_cast<int>(plan.data.size()), deviceId,
                                      kCommand, msgcmd::kChannelQuery);
    return plan;
}

// Leaves the sequence alone, as the message has no data to carry it.
SendPlan PlanCounterQuery(std::string_view deviceId)
{
    return PlanEmptyMessage(deviceId, msgcmd::kCounterQuery);
}

SendPlan PlanResetDevice(std::string_view deviceId)
{
    return PlanEmptyMessage(deviceId, msgcmd::kResetDevice);
}

SendPlan PlanQueryVersion(std::string_view deviceId)
{
    return PlanEmptyMessage(deviceId, msgcmd::kQueryVersion);
}

bool IsDottedAddress(std::string_view text)
{
    int parts = 0;
    size_t i = 0;
    // The end position is let in on purpose: empty text, or a dot at the end as in "1.2.3.", gets
    // one more round, finds no digit and is refused.
    while (i <= text.size()) {
        size_t digits = 0;
        int value = 0;
        // Reads up to four digits, one more than allowed, so that "1234" is seen as too long while
        // value stays at 9999 or less.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            value = value * 10 + (text[i] - '0');
            ++digits;
            ++i;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return false;
        ++parts;
        if (i == text.size())
            return parts == 4;
        if (text[i] != '.' || parts == 4)
            return false;
        ++i;
    }
    return false;
}

// BadDeviceId is never returned from here; PlanUpgradeParams checks the ID.
UpgradeRefusal CheckUpgradeFields(const UpgradeFields& f)
{
    if (f.protocolEntry != 0 && f.protocolEntry != 1)
        return UpgradeRefusal::NoProtocol;
    if (f.addressText.size() > kUpgradeAddressBytes || !IsDottedAddress(f.addressText))
        return UpgradeRefusal::NoAddress;
    if (f.portText.empty())
        return UpgradeRefusal::NoPort;
    if (f.versionName.empty())
        return UpgradeRefusal::NoVersion;
    if (f.versionName.size() > kUpgradeVersionBytes)
        return UpgradeRefusal::VersionTooLong;
    return UpgradeRefusal::None;
}

std::array<uint8_t, kUpgradeParamsBytes> UpgradeParamsPayload(const UpgradeFields& f)
{
    std::array<uint8_t, kUpgradeParamsBytes> d{};
    // Any entry other than 0 is encoded as UDP, even -1, so an unset choice has to be refused
    // beforehand by CheckUpgradeFields.
    const bool tcp = f.protocolEntry == 0;
    d[0] = 0x00;
    d[1] = tcp ? 0 : 1;
    d[2] = 0x01;
    d[3] = tcp ? 0x10 : 0x04;
    // Writes exactly size bytes, cutting or padding the text, and returns how many came from the
    // text.
    const auto put = [&](size_t at, size_t size, const std::string& text, uint8_t fill) {
        const size_t n = std::min(size, text.size());
        for (size_t i = 0; i < size; ++i)
            d[at + i] = i < n ? static_cast<uint8_t>(text[i]) : fill;
        return n;
    };
    put(4, 20, std::string(), ' ');
    put(24, kUpgradeAddressBytes, f.addressText, ' ');
    // Padded with zero bytes, unlike the address and version fields: "5000" leaves byte 48 at 0.
    put(44, kUpgradePortBytes, f.portText, 0);
    // Byte 49 is the length of the version name without its padding: "V1.2" stores 4, then the
    // name from byte 50 and blanks up to byte 89.
    d[49] = static_cast<uint8_t>(put(50, kUpgradeVersionBytes, f.versionName, ' '));
    put(90, 4, std::string(), ' ');
    return d;
}

SendPlan PlanUpgradeParams(std::string_view deviceId, const UpgradeFields& fields)
{
    SendPlan plan;
    if (!CheckDeviceId(deviceId, plan.key)) {
        plan.refusal = static_cast<int>(UpgradeRefusal::BadDeviceId);
        return plan;
    }
    // The fields are not checked again, so a version name over 40 bytes would be cut here without
    // a refusal.
    const auto payload = UpgradeParamsPayload(fields);
    plan.data.assign(payload.begin(), payload.end());
    plan.frame = protocol::BuildFrame(plan.data.data(), static_cast<int>(plan.data.size()), deviceId,
                                      kCommand, msgcmd::kSetUpgradeParams);
    return plan;
}

} // namespace console

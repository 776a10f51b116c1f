#include "console/Payloads.h"

#include "platform/sys/Ini.h"
#include "protocol/Frame.h"

namespace console {
namespace {

bool ValidDeviceId(std::string_view id, protocol::DeviceKey& key)
{
    return id.size() == 8 && protocol::DeviceIdToKey(id, key) != 0;
}

constexpr uint8_t kCommandClass = 0xD0;
constexpr uint8_t kTransparentCommand = 0xFE;
constexpr uint8_t kRelayCommand = 0x11;

} // namespace

std::string BytesToHexText(std::string_view bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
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
    if (plan.data.size() > static_cast<size_t>(kMaxTransparentBytes))
        return refuse(TransparentRefusal::TooLong);
    if (!ValidDeviceId(deviceId, plan.key))
        return refuse(TransparentRefusal::BadDeviceId);
    plan.frame = protocol::BuildFrame(plan.data.data(), static_cast<int>(plan.data.size()), deviceId,
                                      kCommandClass, kTransparentCommand);
    return plan;
}

std::optional<std::string> HexSendTicked(std::string_view content)
{
    constexpr size_t kMaxRead = 16383;
    if (content.empty())
        return std::nullopt;
    return BytesToHexText(content.substr(0, kMaxRead));
}

std::optional<std::string> HexSendUnticked(std::string_view hexText)
{
    constexpr size_t kMaxRead = 49535;
    std::vector<uint8_t> bytes;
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
        plan.data.clear();
        return plan;
    };
    if (deviceId.empty())
        return refuse(RelayRefusal::NoDevice);
    if (!ValidDeviceId(deviceId, plan.key))
        return refuse(RelayRefusal::BadDeviceId);

    plan.data.push_back(0);
    auto addItem = [&](int output, int style, uint32_t period) {
        plan.data.push_back(static_cast<uint8_t>(output));
        plan.data.push_back(static_cast<uint8_t>(style));
        for (int shift = 24; shift >= 0; shift -= 8)
            plan.data.push_back(static_cast<uint8_t>(period >> shift));
    };
    for (int i = 0; i < 4; ++i) {
        if (opto[i].style < 0)
            continue;
        if (opto[i].style == kSquareWaveStyle && opto[i].periodText.empty()) {
            plan.squareWaveOutput = i + 1;
            return refuse(RelayRefusal::SquareWave);
        }
        addItem(i + 1, opto[i].style, static_cast<uint32_t>(platform::DecimalValue(opto[i].periodText)));
    }
    for (int i = 0; i < 4; ++i)
        if (relay[i].style >= 0)
            addItem(5 + i, relay[i].style, 0);
    const size_t items = (plan.data.size() - 1) / 6;
    if (items == 0)
        return refuse(RelayRefusal::NoOperation);
    plan.data[0] = static_cast<uint8_t>(items);
    plan.frame = protocol::BuildFrame(plan.data.data(), static_cast<int>(plan.data.size()), deviceId,
                                      kCommandClass, kRelayCommand);
    return plan;
}

} // namespace console

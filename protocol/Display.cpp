#include "protocol/Display.h"

#include "protocol/DeviceId.h"

namespace protocol {

std::atomic<uint8_t> QueryOpenFlag{0};
std::atomic<uint8_t> UpgradeOpenFlag{0};
std::atomic<uint8_t> EchoFlag{0};

DialogDevice QueryDevice;
DialogDevice UpgradeDevice;
DialogDevice ConfigDevice;

void DialogDevice::Name(std::string_view idText)
{
    DeviceKey key = 0;
    // The bit above the 32-bit key tells device 00000000 from no device, and one atomic store
    // changes both together.
    if (CheckDeviceId(idText, key))
        named_.store(kNamed | key);
    else
        named_.store(0);
}

bool QueryDialogTakes(uint32_t deviceKey) { return QueryOpenFlag.load() != 0 && QueryDevice.Is(deviceKey); }

bool QueryDialogTakes(std::string_view idText)
{
    DeviceKey key = 0;
    return CheckDeviceId(idText, key) && QueryDialogTakes(key);
}

bool UpgradeDialogTakes(uint32_t deviceKey) { return UpgradeOpenFlag.load() != 0 && UpgradeDevice.Is(deviceKey); }

bool ConfigLogTakes(uint32_t deviceKey) { return EchoFlag.load() != 0 && ConfigDevice.Is(deviceKey); }

} // namespace protocol

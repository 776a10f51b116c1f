#include "protocol/Display.h"

namespace protocol {

std::atomic<uint8_t> QueryOpenFlag{0};
std::atomic<uint8_t> UpgradeOpenFlag{0};
std::atomic<uint8_t> EchoFlag{0};

} // namespace protocol

// The upgrade request parsers and the firmware server's handling of a span, whatever the
// device sends: the four parsers stay in the span, a session only ever serves a file that
// exists, and every frame the server sends is whole.
//
// Input: byte 0 chooses whether the rest is made a well-formed 55 frame (flags, class,
// command and sum set, then escaped) and whether the device has a session already.
#include "FuzzDisplay.h"
#include "FuzzFrame.h"
#include "FuzzRunDir.h"
#include "protocol/CCmdDataObj.h"
#include "protocol/FirmwareServer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int CheckSend(uint32_t, uint16_t length, const uint8_t bytes[])
{
    if (length < 15 || bytes[0] != 0x7E || bytes[length - 1] != 0x7E)
        std::abort();
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // A firmware file to serve, in a folder of the run's own.
    fuzzrun::EnterFirmwareFolder(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> raw(data + 1, data + size);
    if ((mode & 1) && raw.size() >= 15) {
        raw[9] = protocol::kUpgradeClassDevice;
        static const uint8_t kCommands[] = {protocol::kUpgradeCmdRequest, protocol::kUpgradeCmdReady,
                                            protocol::kUpgradeCmdBlock, protocol::kUpgradeCmdStop};
        raw[10] = kCommands[(mode >> 1) & 3];
    }
    const std::vector<uint8_t> span = FuzzInput(raw.data(), raw.size(), mode & 1);
    const uint8_t* p = span.empty() ? nullptr : span.data();
    const int len = int(span.size());

    protocol::CCmdDataObj codec;
    protocol::UpgradeRequest request;
    if (codec.ParseUpgradeRequest(p, len, &request) == 1 && request.versionName[protocol::kUpgradeVersionName] != 0)
        std::abort();
    (void)codec.ParseUpgradeReady(p, len);
    int status = 0, block = 0;
    (void)codec.ParseBlockAck(p, len, &status, &block);
    (void)codec.ParseUpgradeFinished(p, len);

    static FuzzDisplay display;
    const protocol::UpgradeIo io{display, CheckSend};
    const uint8_t id[4] = {0x12, 0x34, 0x56, 0x78};
    const std::string idText = "12345678";
    if (!(mode & 0x80))
        protocol::UpgradeSessionMap.erase(idText);
    protocol::UpgradeSession* session = protocol::FindUpgradeSession(idText);
    (void)protocol::HandleUpgradeFrame(p, len, idText, 0x12345678u, id, session, io);
    if (protocol::UpgradeSession* s = protocol::FindUpgradeSession(idText))
        if (s->file == nullptr && s->fileSize != 0)
            std::abort();
    return 0;
}

// The firmware upgrade server: serves firmware images to devices that ask for them.
//
//   device                         centre
//   55 01 request (offset, W, name) -> DD 01 response (size + 1), or DD 01 {03}/{04}, or DD 05 {03}
//   55 02 ready (status != 0)       -> blocks 0 .. W-1            (status 0: DD 05 {03})
//   55 03 ack {1, b}                -> blocks b+W .. b+2W-1 (those not sent yet)
//   55 03 ack {4, b}                -> blocks b .. b+W-1 again (once: not for b below
//                                      the end of the last resent burst)
//   55 03 ack {2 | 3 | other, b}    -> DD 05 {2 | 1 | 3}
//   55 05 finished                  -> nothing (logged; the device's session ends)
//
// Firmware files are "<version>.bin" in the working directory; only regular files are
// opened. A file stays open from the first request for its version until the program
// ends and is shared by every session that asks for that version. Blocks carry 1024
// bytes; the byte after the file's last one is the 8-bit sum of the whole file.
//
// One receive thread serves every device, so what one device can make it do is bounded:
// an ack sends only what its window still lacks (and logs its progress only when a block
// went out), a burst ends at the first send the link refuses, and a request reads no
// byte of the file unless it is accepted and the file has changed since its bytes were
// last summed.
//
// Threads: everything here runs on the receive thread. UpgradeSessionMap and
// FirmwareFileMap are used by that thread only; UpgradeFileLock is held around every
// positioning, size reading and byte reading of a firmware file. Log lines go to the
// display (main log, and the upgrade dialog's log while it is open for the device) and
// frames to the `send` function of UpgradeIo; nothing here touches a window.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "protocol/CCmdDataObj.h"
#include "protocol/DeviceId.h"
#include "protocol/Display.h"
#include "protocol/Transport.h"

namespace protocol {

// An open firmware file (read only, regular file). It keeps the 8-bit sum of its bytes
// while the file stays as it was, so that a request costs a look at the file, not a read
// of the whole of it.
class FirmwareFile {
public:
    // Opens `path` for reading; nothing when it cannot be opened or is not a regular
    // file (a FIFO or a device is never waited on).
    static std::unique_ptr<FirmwareFile> Open(const std::string& path);
    ~FirmwareFile();
    FirmwareFile(const FirmwareFile&) = delete;
    FirmwareFile& operator=(const FirmwareFile&) = delete;

    // The caller holds UpgradeFileLock for all three.
    // Size in bytes as the file is now; false when it cannot be found.
    bool Size(uint64_t* size);
    // The 8-bit sum of the file's bytes as the last Size found the file. Kept from the
    // last time they were summed while the file's size, modification time and change
    // time are what they were then; otherwise every byte is read and summed again.
    // False when the file could not be read whole.
    bool Sum(uint8_t* sum);
    // Reads exactly `n` bytes from `offset`; false on an error or when the file ends first.
    bool ReadAt(uint64_t offset, uint8_t* out, int n);

private:
    // What tells one state of the file from another.
    struct Stamp {
        uint64_t size = 0;
        int64_t modifiedNs = 0;
        int64_t changedNs = 0;
        bool operator==(const Stamp&) const = default;
    };

    explicit FirmwareFile(int fd) : fd_(fd) {}
    int fd_;
    Stamp seen_;           // as the last Size found the file
    bool summed_ = false;  // sum_ holds the sum of the file as it was at summedAt_
    Stamp summedAt_;
    uint8_t sum_ = 0;
};

// One device's transfer, created zero-filled.
struct UpgradeSession {
    FirmwareFile* file = nullptr;   // owned by FirmwareFileMap
    uint32_t fileSize = 0;
    int32_t percent = 0;            // progress in percent of the file
    uint8_t deviceId[4] = {};       // identity bytes of the accepted request; go into every block
    uint32_t nextBlock = 0;         // next block, counted from startOffset
    uint8_t checksum = 0;           // 8-bit sum of the whole file
    uint32_t startOffset = 0;
    int8_t window = 0;              // blocks per burst
    // Blocks below sentEnd have gone out since the transfer began (or since a status-4 ack
    // asked again from a block, which moves it back there); a status-1 ack sends only
    // blocks from it on. A status-4 ack sends no block below resentEnd again.
    uint32_t sentEnd = 0;
    uint32_t resentEnd = 0;
};

// DeviceIdText -> the device's session: from its first request with a window until it
// reports its upgrade finished or departs. Receive thread only.
extern std::map<std::string, UpgradeSession> UpgradeSessionMap;
// Version name (case-sensitive) -> its open file. Receive thread only.
extern std::map<std::string, std::unique_ptr<FirmwareFile>> FirmwareFileMap;
// Held around every positioning, size reading and byte reading of a firmware file.
extern std::mutex UpgradeFileLock;

// Where the server sends and logs. `send` has the arguments of SendToDevice; tests put
// a capturing function in its place.
using UpgradeSendFn = int (*)(uint32_t deviceKey, uint16_t length, const uint8_t bytes[]);
struct UpgradeIo {
    IDisplay& display;
    UpgradeSendFn send = SendToDevice;
};

// The device's session, or nullptr. Receive thread only.
UpgradeSession* FindUpgradeSession(const std::string& idText);
// Forgets a departed device's session. Receive thread only.
void ReleaseUpgradeSession(const std::string& idText);

// Offered every span the receive thread cuts, before its general dispatch. `span` is the
// frame as received (escaped, flag to flag); idText, key and idBcd are the three forms
// of the record's device; `session` is FindUpgradeSession(idText). True when the span was
// one of the four device-to-centre upgrade messages and has been handled completely (it
// is then no reply text). Receive thread only.
bool HandleUpgradeFrame(const uint8_t* span, int len, const std::string& idText, DeviceKey key,
                        const uint8_t idBcd[4], UpgradeSession* session, const UpgradeIo& io);

// Answers a request: 1 accepted, 0 no usable firmware file, 2 bad start offset. The
// response has been sent in every case. The session changes only when the request is
// accepted.
int StartUpgrade(const UpgradeRequest* request, UpgradeSession* session, DeviceKey key, const UpgradeIo& io);

// The bytes of block session->nextBlock into `out` and their count in `n`: 1024 file
// bytes, or for the last block the file's remaining bytes (at most 1023) followed by the
// checksum byte. 0 for a block beyond the end or a session without a file, -1 when the
// file could not be read.
void ReadBlock(UpgradeSession* session, uint8_t out[kUpgradeBlockBytes], int* n);

// The device's answer to the response: status 0 stops the transfer, any other status
// starts it from block 0.
void OnUpgradeReady(int status, UpgradeSession* session, DeviceKey key, const UpgradeIo& io);

// One burst of `window` blocks from session->nextBlock. Ends early when a block cannot be
// read or built, and at the first send the link refuses (the device's backlog is full or
// it has gone): the rest of the burst would be refused alike.
void SendNextBlocks(UpgradeSession* session, DeviceKey key, const UpgradeIo& io);

// Forgets every session and closes every firmware file (tests). Not while the receive
// thread runs.
void ResetFirmwareServer();

} // namespace protocol

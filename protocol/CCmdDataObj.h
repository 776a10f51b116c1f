// The codec of the firmware-transfer frames: version-1 device frames of class 0xDD from
// the centre and 0x55 from the device.
//
//   built  : DD 01 UpgradeResponse, DD 03 DataBlock, DD 05 StopUpgrade
//   parsed : 55 01 UpgradeRequest, 55 02 UpgradeReady, 55 03 BlockAck, 55 05 UpgradeFinished
//
// The builders write the escaped frame into the caller's buffer and never beyond `room`:
// a frame whose escaped form would not fit is not built (result 0, nothing written).
// The parsers take a span as received (escaped, flag to flag) and check it with the
// frame check (checksum included) before they read a field.
//
// An object holds only its constant fields; make one on the stack per call. Every member
// is thread safe on its own object (the firmware server uses it on the receive thread).
#pragma once

#include <cstdint>

namespace protocol {

// Firmware-transfer commands.
constexpr uint8_t kUpgradeClassCentre = 0xDD;
constexpr uint8_t kUpgradeClassDevice = 0x55;
constexpr uint8_t kUpgradeCmdRequest = 0x01;   // 55 01 request, DD 01 response
constexpr uint8_t kUpgradeCmdReady = 0x02;     // 55 02
constexpr uint8_t kUpgradeCmdBlock = 0x03;     // DD 03 data block, 55 03 block ack
constexpr uint8_t kUpgradeCmdStop = 0x05;      // DD 05 stop, 55 05 finished

// Largest number of firmware bytes in one data block.
constexpr int kUpgradeBlockBytes = 1024;
// Room the parsers give the frame check.
constexpr int kUpgradeParseRoom = 1451;
// Length of the version name in a request.
constexpr int kUpgradeVersionName = 40;
// Smallest data part of a request.
constexpr int kUpgradeRequestMinData = 48;
// Escaped size of the largest frame the centre sends: a data block of 1024 bytes
// (1041 bytes unescaped, every inner byte doubled at worst).
constexpr int kUpgradeMaxEscapedFrame = 2 * (kUpgradeBlockBytes + 17) - 2;

// UpgradeResponse status.
constexpr uint8_t kUpgradeAccepted = 1;
constexpr uint8_t kUpgradeNoFile = 3;
constexpr uint8_t kUpgradeBadOffset = 4;

// What ParseUpgradeRequest fills.
struct UpgradeRequest {
    uint8_t kind = 0;                           // data byte 0, not interpreted
    uint32_t startOffset = 0;                   // data bytes 1..4
    uint8_t window = 0;                         // data byte 6: blocks per burst (signed)
    char versionName[kUpgradeVersionName + 1] = {};  // data bytes 7..46 and a NUL
    uint8_t deviceId[4] = {};                   // frame bytes 5..8
};

// What BuildUpgradeResponse reads.
struct UpgradeResponse {
    uint8_t status = 0;       // 1 accepted, 3 no firmware file, 4 bad start offset
    uint16_t blockCount = 0;  // blocks still to send; not sent
    uint8_t window = 0;
    uint16_t blockSize = 0;
    uint32_t fileSize = 0;    // sent as fileSize + 1 (the checksum byte follows the file)
    uint8_t deviceId[4] = {};
};

class CCmdDataObj {
public:
    CCmdDataObj();
    virtual ~CCmdDataObj();

    // DD 01: status 1 carries {01, 00, 00, window, blockSize, fileSize + 1}, any other
    // status the status byte alone. Escaped length, or 0 when it does not fit `room`.
    int BuildUpgradeResponse(uint8_t* out, int room, const UpgradeResponse* r) const;
    // DD 03: {low 16 bits of blockIndex, k bytes}. 0 when k is outside 0..1024 or the
    // frame does not fit `room`.
    int BuildDataBlock(const uint8_t* data, int k, int blockIndex, const uint8_t id[4], uint8_t* out,
                       int room) const;
    // DD 05: {value}. Escaped length, or 0 when it does not fit `room`.
    int BuildStop(const uint8_t id[4], uint8_t value, uint8_t* out, int room) const;

    // 55 01 with at least 48 data bytes: 1 with `out` filled, else 0.
    int ParseUpgradeRequest(const uint8_t* frame, int len, UpgradeRequest* out) const;
    // 55 02 whose data length has the low byte 1: the status byte as a signed value
    // (so a status of 0xFF reads as -1, the same as "not an UpgradeReady").
    int ParseUpgradeReady(const uint8_t* frame, int len) const;
    // 55 03 with exactly 3 data bytes: 1 with the signed status and the block number.
    int ParseBlockAck(const uint8_t* frame, int len, int* status, int* block) const;
    // 55 05 with exactly 1 data byte: 1, else 0.
    int ParseUpgradeFinished(const uint8_t* frame, int len) const;

    void SetVersion(uint32_t v) { version = v; }
    uint32_t GetVersion() const { return version; }
    void SetExtra1(uint32_t v) { extra1 = v; }
    uint32_t GetExtra1() const { return extra1; }
    void SetExtra2(uint32_t v) { extra2 = v; }
    uint32_t GetExtra2() const { return extra2; }

private:
    // Builds the frame DD cmd with n data bytes; see the builders.
    int Build(uint8_t cmd, const uint8_t id[4], const uint8_t* data, int n, uint8_t* out, int room) const;
    // Checks the span, that it is 55 cmd and that it holds the data its data-length field
    // gives; on success `work` holds the unescaped frame and the field is given back.
    static bool Check(const uint8_t* frame, int len, uint8_t cmd, uint8_t work[], int* dataLength);

    uint8_t startFlag;
    uint32_t version;
    uint8_t endFlag;
    uint32_t extra1 = 0;
    uint32_t extra2 = 0;
};

} // namespace protocol

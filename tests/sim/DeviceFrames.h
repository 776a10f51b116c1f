// Frames as a simulated device builds and reads them: the device side of the link,
// built from the frame primitives. Plain functions and one small stream cutter; no sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::sim {

using Bytes = std::vector<uint8_t>;

// Frame classes.
constexpr uint8_t kClassCommand = 0xD0;        // centre to device
constexpr uint8_t kClassDevice = 0x50;         // device to centre
constexpr uint8_t kClassUpgradeCentre = 0xDD;  // upgrade, centre to device
constexpr uint8_t kClassUpgradeDevice = 0x55;  // upgrade, device to centre

// Device-to-centre commands of class 0x50.
constexpr uint8_t kCmdRegistration = 0x00;
constexpr uint8_t kCmdHeartbeat = 0x01;
constexpr uint8_t kCmdDataReport = 0x10;
constexpr uint8_t kCmdChannelQuery = 0x12;
constexpr uint8_t kCmdCounterQuery = 0x13;
constexpr uint8_t kCmdAlarmReport = 0x14;
constexpr uint8_t kCmdAtCommand = 0x20;
constexpr uint8_t kCmdReset = 0x24;
constexpr uint8_t kCmdTransparent = 0xFF;

// The DeviceKey of an 8-digit decimal device number: its BCD packing, which is what the
// device puts in frame bytes 5..8 (12345678 -> 0x12345678). Numbers above 99999999 keep
// their last 8 digits.
uint32_t KeyFromDeviceNumber(uint32_t number);

// One decoded frame.
struct Frame {
    uint16_t version = 0;
    uint16_t lengthField = 0;      // frame bytes 3..4
    uint32_t key = 0;              // frame bytes 5..8, big-endian
    uint8_t cls = 0;
    uint8_t cmd = 0;
    uint16_t dataLengthField = 0;  // frame bytes 11..12
    Bytes data;                    // the bytes between the header and the checksum
    bool checksumOk = false;       // the 8-bit sum matches
    Bytes unescaped;               // the whole frame, flags included, unescaped
    Bytes raw;                     // the frame exactly as it arrived

    std::string DataText() const { return std::string(data.begin(), data.end()); }
};

// Unescaped frame: flag, version, length, identity, class, command, data length, data,
// sum, flag. `key` goes into bytes 5..8 big-endian.
Bytes BuildUnescapedFrame(uint32_t key, uint8_t cls, uint8_t cmd, const uint8_t* data, size_t n,
                          uint16_t version = 2);
// The same frame escaped, ready to send.
Bytes BuildFrameBytes(uint32_t key, uint8_t cls, uint8_t cmd, const Bytes& data = {},
                      uint16_t version = 2);
// Escapes a whole unescaped frame (the flags stay single).
Bytes EscapeBytes(const Bytes& unescaped);

// Registration 50 00 with the SIM text in 20 data bytes (blank padded, cut at 20):
// 35 bytes unescaped; escaped as a device would send it.
Bytes BuildRegistration(uint32_t key, std::string_view simText);
// True when the escaped registration still has its end flag at byte 34, which the
// service needs to recognise it (no escape inside).
bool RegistrationIsPlain(uint32_t key, std::string_view simText);
// Bare heartbeat 50 01 without data (15 bytes).
Bytes BuildHeartbeat(uint32_t key);

// One timed sample of a channel.
struct DigitalSample { uint8_t level; uint32_t time; };
struct AnalogSample { int32_t value; uint32_t time; };
struct DigitalGroup { uint8_t channel; std::vector<DigitalSample> samples; };
struct AnalogGroup { uint8_t channel; std::vector<AnalogSample> samples; };

// The data of a data report or channel-query answer: report number, digital groups,
// analog groups (times in seconds since 2000, big-endian).
Bytes BuildIoStateData(uint8_t reportNo, const std::vector<DigitalGroup>& digital,
                       const std::vector<AnalogGroup>& analog);
// A small report: digital channel 1 high and analog channel 1 with `value`, both at `time`.
Bytes BuildSimpleIoState(uint8_t reportNo, int32_t value, uint32_t time);
// The data of an alarm report (11 bytes): report number, kind, channel, value, time.
Bytes BuildAlarmData(uint8_t reportNo, uint8_t kind, uint8_t channel, int32_t value, uint32_t time);

// Unescapes and reads a frame that starts and ends with a flag. Nothing when it is
// shorter than the frame without data or has no flags; checksumOk tells the sum.
std::optional<Frame> DecodeFrame(const uint8_t* bytes, size_t n);
inline std::optional<Frame> DecodeFrame(const Bytes& b) { return DecodeFrame(b.data(), b.size()); }

// Cuts a byte stream into flag-delimited frames. A flag that ends a frame one byte
// before its length field says is taken as that frame's checksum: the service sends
// its registration reply unescaped, so its sum may be 0x7E. Not thread safe.
class FrameCutter {
public:
    // Feeds bytes; every whole frame (raw, flags included) is appended to `out`.
    void Feed(const uint8_t* bytes, size_t n, std::vector<Bytes>& out);
    // Bytes after the last whole frame that belong to no frame yet.
    size_t Pending() const { return current_.size(); }
    void Reset() { current_.clear(); inFrame_ = false; }

private:
    bool ClosesFrame() const;
    Bytes current_;
    bool inFrame_ = false;
};

// "7e 00 02" or "7E0002" -> bytes; nothing on a stray character.
std::optional<Bytes> ParseHex(std::string_view text);
// Bytes as "7E 00 02".
std::string ToHex(const uint8_t* bytes, size_t n);
inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }

} // namespace tessaly::sim

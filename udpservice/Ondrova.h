// libOndrova.so: the UDP data service. Its whole interface is the seven calls below and
// the two records they fill; both are copied whole into buffers the caller owns.
//
// Devices speak the same frames as over TCP, one or more whole frames in a datagram. A
// registration (50 00) registers the frame's ID at the datagram's source address and
// port and is answered there; every later datagram from that address is one record.
// See UdpService.h for the rules and UdpLimits.h for the bounds.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// One received datagram (1488 bytes).
struct UdpDataRecord {
    uint32_t deviceKey;           // 0: frame bytes 5..8 of the device's registration, big-endian
    uint32_t receiveTime;         // 4: seconds since 1970, the low 32 bits
    uint32_t sourceAddress;       // 8: the IPv4 address it came from, network byte order
    uint16_t sourcePort;          // 12: the UDP port it came from, host byte order
    uint8_t reserved1[6];         // 14: 0
    uint8_t data[1452];           // 20: the datagram as the device sent it (still escaped),
                                  //     a NUL after it, 0 up to the end of the field
    uint16_t length;              // 1472: bytes in data, at most 1451
    uint8_t reserved2[14];        // 1474: 0
};

// One registered device (64 bytes).
struct UdpModemInfo {
    uint32_t address;             // 0: the IPv4 address it was last heard from, network byte order
    uint16_t port;                // 4: its UDP port, host byte order
    uint8_t reserved1[18];        // 6: 0
    uint32_t deviceKey;           // 24
    char sim[12];                 // 28: the registration's SIM text, at most 11 characters, NUL padded
    uint8_t reserved2[12];        // 40: 0
    uint32_t loginTime;           // 52: seconds since 1970, set at (re-)registration
    uint32_t refreshTime;         // 56: seconds since 1970, the last datagram of the device
    uint8_t reserved3[4];         // 60: 0
};

#pragma pack(pop)

static_assert(sizeof(UdpDataRecord) == 1488, "UdpDataRecord layout");
static_assert(offsetof(UdpDataRecord, data) == 20, "UdpDataRecord layout");
static_assert(offsetof(UdpDataRecord, length) == 1472, "UdpDataRecord layout");
static_assert(sizeof(UdpModemInfo) == 64, "UdpModemInfo layout");
static_assert(offsetof(UdpModemInfo, deviceKey) == 24, "UdpModemInfo layout");
static_assert(offsetof(UdpModemInfo, sim) == 28, "UdpModemInfo layout");
static_assert(offsetof(UdpModemInfo, loginTime) == 52, "UdpModemInfo layout");
static_assert(offsetof(UdpModemInfo, refreshTime) == 56, "UdpModemInfo layout");

// Most data bytes of one record.
constexpr int kUdpRecordBytes = 1451;

// Every call is safe from any number of threads at once.
extern "C" {
// Binds the UDP port (on every IPv4 address) and starts the receive and sender threads;
// empties the queue. 1 started; 0 failed (already running, socket or bind failure; see last error).
int QdUDPStartService(uint16_t port);
// Ends the receive thread, sends what is queued to be sent, closes the socket and forgets
// every device; queued records stay until the next start. 1 stopped; 0 when it was not running.
int QdUDPStopService();
// Copies the oldest record into *out and removes it: 1; 0 when none is queued (out untouched).
int QdUDPGetNextData(UdpDataRecord* out, int ignored);
// Queues the bytes to go as one datagram to the device's address and returns; the
// library's sender thread sends them. 1 queued; 0 when the key is not registered, the
// address has used its send allowance, the send queue is full or the datagram is too long
// (see last error).
int QdUDPSendData(uint32_t deviceKey, uint16_t length, const uint8_t* bytes);
// Number of registered devices.
int QdUDPGetModemCount();
// The device at `index` in registration order (0 = the oldest): 1; 0 when out of range.
int QdUDPGetModemByPosition(int index, UdpModemInfo* out);
// Copies the text of the last failure, cut to size - 1 characters and NUL padded.
void QdUDPGetLastError(char* buf, int size);
}

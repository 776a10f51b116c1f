// Transport binding and the one send path.
// Quaylink (TCP) is linked directly; the UDP twin is loaded at run time by an absolute
// path beside the program (kUdpLibraryFile; the operator's messages name it by
// kUdpLibraryName) and reached through UdpServiceApi. Every service call tests
// TcpModeFlag at the moment of the call: 1 goes to Quaylink, 0 to the UDP twin. A UDP
// function that is missing counts as a failed call and nothing is called.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "linkservice/Quaylink.h"
#include "udpservice/Ondrova.h"

namespace protocol {

// ---- service settings and state (set by the main window, read everywhere) -----------
extern std::atomic<uint8_t> TcpModeFlag;    // 1 TCP through Quaylink, 0 UDP through the twin
extern std::atomic<int> ListenPort;         // passed to the start call as 16 bits
extern std::atomic<int> OfflineSeconds;     // the device-table refresh's off-line time
extern std::atomic<int> ServiceRunning;     // 1 from a successful start until a stop

// ---- the UDP library's records (udpservice/Ondrova.h, which holds their layout to the
// offsets the program reads: key, data and length; key, SIM text, login and refresh)
using ::UdpDataRecord;
using ::UdpModemInfo;

// Most data bytes of a UDP record the program takes.
constexpr int kUdpMaxData = kUdpRecordBytes;

// ---- the UDP twin's functions (C linkage in the library) -----------------------------
extern "C" {
using UdpStartServiceFn = int (*)(uint16_t port);
using UdpStopServiceFn = int (*)();
using UdpGetNextDataFn = int (*)(UdpDataRecord* out, int ignored);
using UdpSendDataFn = int (*)(uint32_t deviceKey, uint16_t length, const uint8_t* bytes);
using UdpGetModemCountFn = int (*)();
using UdpGetModemByPositionFn = int (*)(int index, UdpModemInfo* out);
using UdpGetLastErrorFn = void (*)(char* buf, int size);
}

// Names looked up in the twin.
inline constexpr const char* kUdpStartName = "QdUDPStartService";
inline constexpr const char* kUdpStopName = "QdUDPStopService";
inline constexpr const char* kUdpNextDataName = "QdUDPGetNextData";
inline constexpr const char* kUdpSendName = "QdUDPSendData";
inline constexpr const char* kUdpCountName = "QdUDPGetModemCount";
inline constexpr const char* kUdpByPositionName = "QdUDPGetModemByPosition";
inline constexpr const char* kUdpLastErrorName = "QdUDPGetLastError";

struct UdpServiceApiTable {
    UdpStartServiceFn start = nullptr;
    UdpStopServiceFn stop = nullptr;
    UdpGetNextDataFn getNextData = nullptr;
    UdpSendDataFn sendData = nullptr;
    UdpGetModemCountFn getModemCount = nullptr;
    UdpGetModemByPositionFn getModemByPosition = nullptr;
    UdpGetLastErrorFn getLastError = nullptr;   // looked up, never called
};

// Written only by the binding (before any service call), read by every UDP call.
extern UdpServiceApiTable UdpServiceApi;

// The file name the program asks for, as shown in the message when it is missing.
inline constexpr const char* kUdpLibraryName = "Ondrova.dll";
// The file actually loaded, from the program's directory.
inline constexpr const char* kUdpLibraryFile = "libOndrova.so";

// Binds the twin from the program's directory (platform::ProgramDirectory()). When the
// file cannot be loaded: shows "Ondrova.dll  Lost!" (caption "Error") with `owner`,
// leaves UdpServiceApi empty and returns false. Otherwise looks up the seven names (a
// missing one leaves its slot empty) and returns true. Call once at start-up, before
// the service runs; not thread safe against service calls.
bool BindUdpLibrary(void* owner = nullptr);
// The same from an absolute path of the caller's choosing (tests).
bool BindUdpLibraryAt(const std::string& absolutePath, void* owner = nullptr);
// Empties UdpServiceApi (tests). The library itself stays loaded.
void UnbindUdpLibrary();

// ---- the service function table, whichever transport TcpModeFlag chooses -------------
// Every call below is thread safe as far as the chosen library is (both lock what they touch).

// The send path: QdSendData or the twin's send. Nonzero when the frame was taken for the
// device; over TCP it never waits for the device to read.
int SendToDevice(uint32_t deviceKey, uint16_t length, const uint8_t bytes[]);

// Start with the low 16 bits of `port`. True when started.
bool ServiceStart(int port);
// Stop. TCP: always true (the result is not used). UDP: false when refused or missing.
bool ServiceStop();

// One received record, whichever library it came from. Used by one thread at a time.
class ReceivedRecord {
public:
    ReceivedRecord() = default;
    // Bytes() points into the record itself: it is not copied.
    ReceivedRecord(const ReceivedRecord&) = delete;
    ReceivedRecord& operator=(const ReceivedRecord&) = delete;

    uint32_t DeviceKey() const { return key_; }
    // The bytes as received (still escaped), followed by a NUL.
    const uint8_t* Bytes() const { return bytes_; }
    int Length() const { return length_; }

private:
    friend bool ServiceGetNextData(ReceivedRecord& out);
    union {
        DataRecord tcp_;
        UdpDataRecord udp_;
    };
    uint32_t key_ = 0;
    const uint8_t* bytes_ = nullptr;
    int length_ = 0;
};
// Takes the oldest queued record into `out`. True when one was taken (its length may
// be 0). The length is cut to what the record can hold (4096 TCP, 1451 UDP).
bool ServiceGetNextData(ReceivedRecord& out);

// Number of registered devices (0 when the UDP function is missing).
int ServiceModemCount();
// The device at `index` of the TCP or the UDP list; false when it could not be filled.
bool TcpModemByPosition(int index, ModemInfo& out);
bool UdpModemByPosition(int index, UdpModemInfo& out);
// Closes the device's connection over TCP; the UDP twin has no such call (no-op).
void ServiceCloseConnection(uint32_t deviceKey);

} // namespace protocol

// Quaylink: the device-link library's whole interface. Eight functions with C linkage
// and the two records that cross the library boundary. Every record is copied into a
// buffer the caller owns; nothing allocated on one side is freed on the other.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// One queued TCP read, exactly as the library hands it out (4112 bytes).
struct DataRecord {
    uint32_t deviceKey;     // DeviceKey of the connection
    uint32_t receiveTime;   // seconds since 1970, low 32 bits
    uint8_t data[4098];     // the read as received (still escaped), then a NUL
    uint16_t length;        // bytes of the read, at most 4096
    uint8_t valid;          // 1
    uint8_t reserved[3];
};

// One registered device (36 bytes).
struct ModemInfo {
    uint32_t deviceKey;
    char name[20];          // SIM text; NUL padded, no NUL when 20 characters long
    uint32_t reserved;      // 0
    uint32_t loginTime;     // seconds since 1970, low 32 bits
    uint32_t refreshTime;   // seconds since 1970, low 32 bits
};

#pragma pack(pop)

static_assert(sizeof(DataRecord) == 4112, "DataRecord layout");
static_assert(offsetof(DataRecord, receiveTime) == 4, "DataRecord layout");
static_assert(offsetof(DataRecord, data) == 8, "DataRecord layout");
static_assert(offsetof(DataRecord, length) == 4106, "DataRecord layout");
static_assert(offsetof(DataRecord, valid) == 4108, "DataRecord layout");
static_assert(sizeof(ModemInfo) == 36, "ModemInfo layout");
static_assert(offsetof(ModemInfo, name) == 4, "ModemInfo layout");
static_assert(offsetof(ModemInfo, reserved) == 24, "ModemInfo layout");
static_assert(offsetof(ModemInfo, loginTime) == 28, "ModemInfo layout");
static_assert(offsetof(ModemInfo, refreshTime) == 32, "ModemInfo layout");

#if defined(QUAYLINK_BUILD)
#define QUAYLINK_API __attribute__((visibility("default")))
#else
#define QUAYLINK_API
#endif

extern "C" {

// 1: starts the service on the low 16 bits of `port`; 1 started, 0 failed. Thread safe.
QUAYLINK_API int QdStartService(uint32_t port);
// 2: stops the service; returns once the listen thread has ended. Thread safe.
QUAYLINK_API void QdStopService();
// 3: copies out and removes the oldest record; 1 when one was queued, else 0. Thread safe.
QUAYLINK_API int QdGetNextData(DataRecord* out, int ignored);
// 4: sends `length` bytes to the device; 1 when all were sent, else 0. Thread safe.
QUAYLINK_API int QdSendData(uint32_t deviceKey, uint16_t length, const uint8_t* bytes);
// 5: number of registered devices. Thread safe.
QUAYLINK_API int QdGetModemCount();
// 6: copies the device at `index`; 1 with the record copied, 0 when index is out of range. Thread safe.
QUAYLINK_API int QdGetModemByPosition(int index, ModemInfo* out);
// 7: closes the device's connection, if any. Thread safe.
QUAYLINK_API void QdCloseConnectionByDeviceID(uint32_t deviceKey);
// 8: the last error text, cut to size - 1 and NUL padded. Thread safe.
QUAYLINK_API void QdGetLastError(char* buf, int size);

} // extern "C"

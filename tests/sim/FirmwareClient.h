// The device side of a firmware upgrade, on a simulated device's connection.
//
//   tessaly::sim::DeviceSim dev(tessaly::sim::KeyFromDeviceNumber(12345678));
//   ASSERT_TRUE(dev.Connect(port));              // no registration: the request is the login
//   tessaly::sim::FirmwareClient fw(dev);
//   auto r = fw.Run({.versionName = "fw100", .window = 2});
//   EXPECT_TRUE(r.finished && r.checksumOk);
//
// Run sends the request, waits for the response, sends "ready", takes every burst of
// `window` blocks, acknowledges it (or asks for it again, once, at `resendBurst`), and
// when every byte the response announced has arrived checks the checksum byte that
// follows the image and sends "finished". The frames are version 1, class 0x55.
//
// A FirmwareClient works on the calling thread (it waits on the device's frame queue);
// two clients on two devices may run on two threads at once.
#pragma once

#include "tests/sim/DeviceFrames.h"
#include "tests/sim/DeviceSim.h"

#include <cstdint>
#include <string>

namespace tessaly::sim {

// Data of a request (48 bytes unless `dataLength` says otherwise): kind, start offset,
// a spare byte, window, the version name in 40 NUL-padded bytes, then padding.
Bytes BuildUpgradeRequestData(uint32_t startOffset, uint8_t window, const std::string& versionName,
                              size_t dataLength = 48, uint8_t kind = 1);
// The device-to-centre upgrade frames, escaped.
Bytes BuildUpgradeRequest(uint32_t key, uint32_t startOffset, uint8_t window, const std::string& versionName,
                          size_t dataLength = 48);
Bytes BuildUpgradeReady(uint32_t key, uint8_t status);
Bytes BuildBlockAck(uint32_t key, uint8_t status, uint16_t block);
Bytes BuildUpgradeFinished(uint32_t key);

class FirmwareClient {
public:
    struct Options {
        std::string versionName;
        uint8_t window = 1;
        uint32_t startOffset = 0;
        // The bytes the device already holds before startOffset (for the checksum check).
        Bytes prefix;
        // Index of the burst (0 = the first) that the client discards and asks for again
        // with a BlockAck of status 4; -1: never.
        int resendBurst = -1;
        int timeoutMs = 5000;
    };

    struct Result {
        bool responded = false;      // a DD 01 or DD 05 answered the request
        bool stopped = false;        // the answer (or a later one) was DD 05
        uint8_t stopValue = 0;
        uint8_t status = 0;          // the response's status byte
        uint8_t window = 0;          // as the response carries it
        uint16_t blockSize = 0;
        uint32_t announced = 0;      // the response's size field: file size + 1
        Bytes image;                 // the file's bytes from startOffset
        uint8_t checksum = 0;        // the byte after the image
        bool checksumOk = false;     // prefix + image add up to the checksum byte
        bool finished = false;       // every byte arrived and "finished" was sent
        int bursts = 0;              // bursts taken (a resent burst counts twice)
        int blocks = 0;              // data blocks received
        int emptyBlocks = 0;         // blocks without bytes (beyond the end)
        std::string error;           // what went wrong, when something did
    };

    explicit FirmwareClient(DeviceSim& device) : device_(device) {}

    // The whole transfer.
    Result Run(const Options& options);

private:
    bool TakeBurst(const Options& o, uint32_t first, Result& r, Bytes& burst);

    DeviceSim& device_;
};

} // namespace tessaly::sim

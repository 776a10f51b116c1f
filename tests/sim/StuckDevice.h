// A field device that has stopped reading: it registers over a connection with a tiny
// receive window and from then on only sends. Whatever the centre answers piles up in
// the centre's buffers for it (loopback only).
//
//   tessaly::sim::StuckDevice stuck(key);
//   ASSERT_TRUE(stuck.Connect(port));
//   stuck.StartFlood(100, 5);     // 100 data reports every 5 ms, on its own thread
//   ...
//   stuck.StopFlood();
//
// Thread safe, except Connect and Close, which belong to the owner.
#pragma once

#include "tests/sim/DeviceFrames.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace tessaly::sim {

class StuckDevice {
public:
    explicit StuckDevice(uint32_t key, std::string simText = "13800000000");
    ~StuckDevice();  // stops the flood and resets the connection
    StuckDevice(const StuckDevice&) = delete;
    StuckDevice& operator=(const StuckDevice&) = delete;

    uint32_t Key() const { return key_; }

    // Connects with a receive window of `rcvbuf` bytes (and a send buffer of `sndbuf`
    // bytes, unless 0: the system's, which grows) and sends the registration; the answer
    // is never read. False when not connected or the registration did not go out.
    bool Connect(uint16_t port, int rcvbuf = 2048, const std::string& host = "127.0.0.1", int sndbuf = 0);

    // Sends `reports` data reports without samples, `perWrite` to a write; true when all
    // were written (the write waits while the centre reads nothing).
    bool SendReports(int reports, int perWrite);
    // Writes `bytes` in one go (waiting while the centre takes nothing); true when all
    // were written.
    bool SendRaw(const Bytes& bytes);
    // Sends `perWrite` data reports every `gapMs` on a thread of its own until StopFlood.
    void StartFlood(int perWrite, int gapMs);
    void StopFlood();
    // Data reports written so far.
    uint64_t ReportsSent() const { return sent_.load(); }

    void Close();

private:
    Bytes Reports(int n);

    const uint32_t key_;
    const std::string simText_;
    int fd_ = -1;
    std::atomic<bool> flooding_{false};
    std::atomic<uint64_t> sent_{0};
    std::thread flood_;
};

} // namespace tessaly::sim

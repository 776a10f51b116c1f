// The firmware phases of bench-chain: one device floods the centre's firmware server
// while sentinel devices report every 100 ms, beside a clean run of the same sentinels.
//
//   acks      a request for the ack image with the largest window and "ready", then acks
//             of the first burst, status 1 and 4 by turns;
//   requests  requests for the 64 MB image, from offset 0 and from inside a block by turns.
//
// The flooding device registers, then writes its frames and reads nothing, so whatever the
// centre sends it piles up on the centre's side until the link refuses more.
#pragma once

#include "tests/sim/StuckDevice.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::bench {

enum class FirmwareFloodKind : int { kNone, kAcks, kRequests };

// The firmware files of the phases, in the working directory of the centre.
constexpr const char* kAckImage = "fwack";
constexpr uint32_t kAckImageBytes = 1u << 20;
constexpr const char* kRequestImage = "fwbig";
constexpr uint32_t kRequestImageBytes = 64u << 20;
constexpr uint8_t kFloodWindow = 127;
// What the flooding device writes, and for how long.
constexpr int kAcksPerSecond = 5000;
constexpr int kRequestsPerSecond = 50;
constexpr int kFloodSeconds = 3;
// The sentinels: this many devices in each of the two fleets (during, after), every 100 ms.
constexpr int kSentinels = 100;
constexpr double kSentinelRate = 10.0;
// Rounds of the three phases, alternating; each figure is the median over them.
constexpr int kFirmwareRounds = 3;

// Writes "<name>.bin" of `bytes` pseudo-random bytes into the working directory.
bool WriteFirmwareImage(const char* name, uint32_t bytes);

// One flooding device, on a thread of its own for kFloodSeconds from Start.
class FirmwareFlood {
public:
    FirmwareFlood(uint16_t port, uint32_t key, FirmwareFloodKind kind);
    ~FirmwareFlood() { Stop(); }
    FirmwareFlood(const FirmwareFlood&) = delete;
    FirmwareFlood& operator=(const FirmwareFlood&) = delete;

    // Connects, registers, sends the request (and "ready" for the ack flood) and starts
    // flooding; false when the device could not connect.
    bool Start();
    // Ends the flood (if still running) and resets the connection.
    void Stop();
    uint64_t FramesSent() const { return sent_.load(); }

private:
    void Run();
    sim::Bytes Frame(uint64_t n) const;

    uint16_t port_;
    FirmwareFloodKind kind_;
    sim::StuckDevice device_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> sent_{0};
    std::thread thread_;
};

// The sentinels of one fleet in one run: report to answer in ms, and the counts.
struct SentinelFigures {
    double median = 0, worst = 0;
    uint64_t sent = 0, answered = 0;
};

// One run of a firmware phase.
struct FirmwarePhaseRun {
    bool ran = false;
    SentinelFigures during, after;
    uint64_t floodFrames = 0;
};

// Prints the two floods beside the clean phase: per phase, the medians over its runs.
void PrintFirmwarePhases(const std::vector<FirmwarePhaseRun>& clean, const std::vector<FirmwarePhaseRun>& acks,
                         const std::vector<FirmwarePhaseRun>& requests);

} // namespace tessaly::bench

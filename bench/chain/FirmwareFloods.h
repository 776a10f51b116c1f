// The flood phases of bench-chain: devices flood the centre while sentinel devices report
// every 100 ms, beside a clean run of the same sentinels.
//
//   acks          a request for the ack image with the largest window and "ready", then
//                 acks of the first burst, status 1 and 4 by turns, at a rate;
//   requests      requests for the 64 MB image, from offset 0 and from inside a block by
//                 turns, at a rate;
//   full acks     as acks, but status-1 acks written as fast as the centre takes them;
//   full reports  data reports written as fast as the centre takes them, from one device
//                 or from ten at once.
//
// A flooding device registers, then writes its frames and reads nothing, so whatever the
// centre sends it piles up on the centre's side until the link refuses more.
#pragma once

#include "bench/LoadGenFleet.h"
#include "tests/sim/StuckDevice.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::bench {

enum class FirmwareFloodKind : int { kNone, kAcks, kRequests, kFullAcks, kFullReports, kFullReportsTen };

// The flooding devices of a kind.
int FloodConnections(FirmwareFloodKind kind);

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

// The flooding devices of one phase, each on a thread of its own for kFloodSeconds from
// Start.
class FirmwareFlood {
public:
    FirmwareFlood(uint16_t port, const std::vector<uint32_t>& keys, FirmwareFloodKind kind);
    ~FirmwareFlood() { Stop(); }
    FirmwareFlood(const FirmwareFlood&) = delete;
    FirmwareFlood& operator=(const FirmwareFlood&) = delete;

    // Connects, registers, sends the request (and "ready" for the ack floods) and starts
    // flooding; false when a device could not connect.
    bool Start();
    // Ends the flood (if still running) and resets the connections.
    void Stop();
    uint64_t FramesSent() const { return sent_.load(); }

private:
    void RunAtRate(sim::StuckDevice& device);
    void RunFullSpeed(sim::StuckDevice& device);
    sim::Bytes Frame(uint32_t key, uint64_t n) const;

    uint16_t port_;
    FirmwareFloodKind kind_;
    std::vector<std::unique_ptr<sim::StuckDevice>> devices_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> sent_{0};
    std::vector<std::thread> threads_;
};

// The sentinels of one fleet in one run: report to answer in ms, and the counts.
struct SentinelFigures {
    double median = 0, p99 = 0, worst = 0;
    uint64_t sent = 0, answered = 0;
    // Sentinels whose connection was closed during the run: it then sent less than the
    // others (a round cut short).
    int closed = 0;
    // Where the benchmark sees the centre's own queue: the reports that reached it.
    bool queueCounted = false;
    uint64_t queued = 0;
};

// One fleet of sentinels reports for the length of a flood (kSentinelRate reports a second
// each, for kFloodSeconds); its figures.
SentinelFigures RunSentinels(Fleet& fleet);

// One run of a firmware phase.
struct FirmwarePhaseRun {
    bool ran = false;
    SentinelFigures during, after;
    uint64_t floodFrames = 0;
};

// The runs of one phase.
struct FloodPhaseRuns {
    FirmwareFloodKind kind;
    std::vector<FirmwarePhaseRun> runs;
};

// Prints the floods beside the clean phase (the first): per phase, the medians over its
// runs, the sentinels' reports that went unanswered and, where the queue was counted,
// those that never reached it (lost); and the rounds cut short.
void PrintFirmwarePhases(const std::vector<FloodPhaseRuns>& phases);

} // namespace tessaly::bench

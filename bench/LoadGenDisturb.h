// Devices that disturb the others in a benchmark, each kind on a thread of its own until
// stopped (loopback only):
//   Churn  devices that connect, register and leave, one after another, over and over;
//   Flood  devices that register, then send data reports at a high rate and never read,
//          so that everything the centre answers them piles up on its side.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::bench {

class Churn {
public:
    // `keys` distinct devices from firstNumber on take turns; `cyclesPerSecond` in all
    // over `threads` threads.
    Churn(uint16_t port, uint32_t firstNumber, int keys, std::string source, int cyclesPerSecond, int threads = 2);
    ~Churn() { Stop(); }
    void Start();
    void Stop();
    // Connect-register-leave cycles whose registration was answered, and those that failed.
    uint64_t Cycles() const { return cycles_.load(); }
    uint64_t Failures() const { return failures_.load(); }

private:
    void Run(int thread);
    bool Cycle(uint32_t key, bool reset);

    uint16_t port_;
    std::string source_;
    std::vector<uint32_t> keys_;
    int cyclesPerSecond_;
    int threads_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> cycles_{0};
    std::atomic<uint64_t> failures_{0};
    std::vector<std::thread> running_;
};

class Flood {
public:
    Flood(uint16_t port, uint32_t firstNumber, int devices, std::string source, int reportsPerSecond);
    ~Flood() { Stop(); }
    // Connects every device with a tiny receive window and sends its registration (whose
    // answer it never reads), then starts flooding. The number connected.
    int Start();
    void Stop();  // and resets every connection
    uint64_t ReportsSent() const { return sent_.load(); }
    int Devices() const { return int(fds_.size()); }

private:
    void Run();

    uint16_t port_;
    std::string source_;
    std::vector<uint32_t> keys_;
    int reportsPerSecond_;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> sent_{0};
    std::thread thread_;
};

// The figures of the others in one phase, and what disturbed them.
struct PhaseFigures {
    bool ran = false;
    double regsPerSec = 0, answersPerSec = 0, p99 = 0;  // p99 report to answer, ms
    uint64_t sent = 0, answered = 0;
    uint64_t disturbances = 0, failures = 0;  // churn cycles answered and failed, or flood reports
    long rssGrowthKb = 0;                     // the centre's resident growth over the phase
    int flooding = 0;                         // flooding devices connected
};

// Of two runs of one phase, the one whose others registered faster (the machine's own
// noise then weighs alike on every phase).
PhaseFigures Faster(const PhaseFigures& a, const PhaseFigures& b);

// Prints the churn and the flood phase beside the clean one, with the targets: the others
// at least 0.9 of the clean run, p99 below 20 ms, the centre's growth within the backlog
// bound times the flooding devices.
void PrintPhases(const PhaseFigures& clean, const PhaseFigures& churned, const PhaseFigures& flooded,
                 int churnPerSecond, int flooders, size_t backlogBytes);

} // namespace tessaly::bench

// Devices that disturb the others in a benchmark, each kind on a thread of its own until
// stopped (loopback only):
//   Churn  devices that connect, register and leave, one after another, over and over;
//   Flood  devices that register, then send data reports at a high rate and never read,
//          so that everything the centre answers them piles up on its side.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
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
    // answer it never reads), then starts flooding. With `full`, the devices first send
    // reports until `full()` says the centre holds all it can for them, or `fillTimeoutMs`
    // passed. The number connected.
    // `connected`, when given, is called once every device is connected, registered and
    // has sent its first reports, before the filling.
    int Start(const std::function<bool()>& full = nullptr, int fillTimeoutMs = 0,
              const std::function<void()>& connected = nullptr);
    void Stop();  // and resets every connection
    uint64_t ReportsSent() const { return sent_.load(); }
    int Devices() const { return int(fds_.size()); }
    bool Filled() const { return filled_; }          // `full()` said so
    double FillSeconds() const { return fillSeconds_; }

private:
    bool Fill(const std::function<bool()>& full, int timeoutMs);
    int ReportsPerTick() const;  // of every device, every 10 ms
    // `reports` reports from every device, each device's in one write: waited for when
    // `wait`, else skipped when the system has no room for it.
    void WriteTick(int reports, bool wait);
    void Run();

    uint16_t port_;
    std::string source_;
    std::vector<uint32_t> keys_;
    int reportsPerSecond_;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> sent_{0};
    std::vector<uint8_t> numbers_;  // each device's next report number
    bool filled_ = false;
    double fillSeconds_ = 0;
    std::thread thread_;
};

// A blocking loopback connection to `port` from the address `source` (the receive buffer
// set to `rcvbuf` when it is above 0); -1 on failure.
int Connect(uint16_t port, const std::string& source, int rcvbuf);
// Writes all of `b` on a blocking socket; false when the connection fails first.
bool SendAll(int fd, const std::vector<uint8_t>& b);

// The keys of `n` devices numbered from firstNumber on whose registration needs no escape,
// as Churn and Flood use them.
std::vector<uint32_t> PlainDeviceKeys(uint32_t firstNumber, int n);

// Sends the device `key` frames (through `send`, QdSendData) until the link refuses one:
// a device that reads nothing then has its backlog full. The bytes taken (0: not one
// frame), which the centre holds for the device from then on.
size_t FillBacklog(int (*send)(uint32_t, uint16_t, const uint8_t*), uint32_t key);

// Measured rounds of the phases (clean, churn, flood, alternating), after one unmeasured.
constexpr int kPhaseRounds = 5;

// Registration bursts of the others in each run of a phase: one burst of ten thousand
// devices takes well under a second and varies by a fifth from burst to burst, so a
// run's registrations/s are those of several.
constexpr int kRegistrationBursts = 4;

// The figures of the others in one phase, and what disturbed them.
struct PhaseFigures {
    bool ran = false;
    double regsPerSec = 0, answersPerSec = 0, p99 = 0;  // p99 report to answer, ms
    uint64_t sent = 0, answered = 0;
    uint64_t disturbances = 0, failures = 0;  // churn cycles answered and failed, or flood reports
    long rssGrowthKb = 0;                     // the centre's resident growth over the phase
    int flooding = 0;                         // flooding devices connected
    bool filled = false;                      // their backlogs were full before the phase
    double fillSeconds = 0;                   // and how long filling them took
    long backlogGrowthKb = 0;                 // growth from the flooders' connecting on
    uint64_t heldBytes = 0;                   // what the fill left waiting for the flooders
    // Of a phase's runs (see Median): the least and the most of each growth.
    long rssGrowthLowKb = 0, rssGrowthHighKb = 0;
    long backlogGrowthLowKb = 0, backlogGrowthHighKb = 0;
};

// Of the runs of one phase, the one whose others' registrations were the median: one run
// that the machine's own noise sped up or held back then decides nothing. Its memory
// growths are the medians of all the runs' (with their range), for the same reason: the
// allocator now and then takes a few megabytes more in any phase, the clean one too.
PhaseFigures Median(std::vector<PhaseFigures> runs);

// Prints the churn and the flood phase beside the clean one, with the targets: the others
// at least 0.9 of the clean run, p99 below 20 ms, the centre's growth within the backlog
// bound times the flooding devices.
void PrintPhases(const PhaseFigures& clean, const PhaseFigures& churned, const PhaseFigures& flooded,
                 int churnPerSecond, int flooders, size_t backlogBytes);

} // namespace tessaly::bench

// Devices that report at a rate and time their answers: one epoll loop on the calling
// thread. The "others" of the benchmarks: every device registers, then sends data reports
// and reads the centre's answers, timing each report from its send to its answer.
// Not thread safe: a Fleet belongs to one thread.
#pragma once

#include "tests/sim/DeviceFrames.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessaly::bench {

// The p-th fraction of `v` in milliseconds (v in nanoseconds; reorders v); 0 when empty.
double Percentile(std::vector<int64_t>& v, double p);

class Fleet {
public:
    // `count` devices numbered from firstNumber on (skipping those whose registration
    // would need an escape), connecting from the loopback address `source`.
    Fleet(uint16_t port, uint32_t firstNumber, int count, const std::string& source);
    ~Fleet();  // resets every connection
    Fleet(const Fleet&) = delete;
    Fleet& operator=(const Fleet&) = delete;

    // Connects and registers every device, at most 256 at a time; false when not all did
    // in time. RegisterSeconds() is the time it took.
    bool Register(int timeoutMs);

    // R reports a second from every device, spread evenly, for `seconds`; then waits up
    // to 2 s for the last answers.
    void RunRate(double rate, int seconds);

    // K reports per device, round robin, with at most `window` not yet consumed; waits
    // until `consumed` reaches what was sent or `timeoutMs` passes. Returns the seconds
    // from the first send until then.
    double RunCapacity(int k, uint64_t window, const std::function<uint64_t()>& consumed, int timeoutMs);

    uint64_t Sent() const { return sent_; }
    uint64_t Answers() const { return answers_; }
    double RateSeconds() const { return rateSeconds_; }
    double RegisterSeconds() const { return registerSeconds_; }
    std::vector<int64_t>& Latencies() { return latencies_; }
    int Registered() const { return registered_; }
    int Failed() const { return failed_; }

private:
    struct Device;
    void ResetCounts();
    void StartConnect(int index);
    void Drop(Device& d);
    void Want(Device& d, uint32_t index, bool out);
    void Write(Device& d, uint32_t index, const sim::Bytes& bytes);
    void SendReport(Device& d, bool timed);
    void Poll(int timeoutMs);
    void Read(Device& d);

    uint16_t port_;
    std::string source_;
    int epoll_ = -1;
    std::vector<std::unique_ptr<Device>> devices_;
    std::vector<sim::Bytes> frames_;
    std::vector<int64_t> latencies_;
    int connecting_ = 0;
    int registered_ = 0;
    int failed_ = 0;
    uint64_t sent_ = 0;
    uint64_t answers_ = 0;
    double rateSeconds_ = 0;
    double registerSeconds_ = 0;
};

} // namespace tessaly::bench

// Load generator: many simulated devices on one epoll loop in one thread.
//
// Register() opens the connections (spread over several 127.x.y.z source addresses, as
// loopback gives only about 28,000 source ports per address pair), sends each device's
// registration and waits for the first whole frame back. SendReports() then sends K data
// reports per device, round robin, one frame per write, optionally held within a window
// of frames not yet consumed by the server side. Everything the centre sends back is
// read and counted. Not thread safe: one LoadGen belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessaly::bench {

struct LoadGenConfig {
    uint16_t port = 0;
    std::string host = "127.0.0.1";
    int devices = 10000;
    // Source addresses 127.0.<1+i/250>.<1+i%250> for i from firstSourceAddress on.
    int sourceAddresses = 8;
    int firstSourceAddress = 0;
    uint32_t firstDeviceNumber = 10000000;  // 8 decimal digits; keys are its BCD form
    int connectWindow = 128;                // registrations in progress at once
    int registerTimeoutMs = 30000;
    int reportsPerDevice = 20;
    int sendTimeoutMs = 60000;
    // When set: frames sent in SendReports may run at most `window` ahead of it.
    std::function<uint64_t()> consumedFrames;
    uint64_t window = 20000;
};

struct LoadGenStats {
    int registered = 0;
    int failed = 0;              // refused, reset or timed out while registering
    double registerSeconds = 0;
    uint64_t registrationBytes = 0;
    uint64_t framesSent = 0;     // report frames
    uint64_t bytesSent = 0;      // report bytes
    double sendSeconds = 0;      // first report queued to last byte written
    int64_t sendStartNs = 0;     // CLOCK_MONOTONIC, comparable across processes
    uint64_t bytesReceived = 0;
    uint64_t framesReceived = 0; // whole frames (flag pairs) received, registration answers included
    int closedByPeer = 0;
};

// Monotonic nanoseconds (CLOCK_MONOTONIC), the same clock in every process.
int64_t MonotonicNs();

// Number of 0x7E bytes in p[0..n): every frame carries exactly two, whatever its escapes.
uint64_t CountFlagBytes(const uint8_t* p, size_t n);

// The data report a generated device sends: 50 10 with one digital and one analog sample.
std::vector<uint8_t> LoadReportFrame(uint32_t key, uint8_t reportNo);

class LoadGen {
public:
    explicit LoadGen(LoadGenConfig config);
    ~LoadGen();  // closes every connection with a reset
    LoadGen(const LoadGen&) = delete;
    LoadGen& operator=(const LoadGen&) = delete;

    // True when every device registered in time.
    bool Register();
    // True when every report of every registered device was written in time.
    bool SendReports();
    // Every registered device sends one report every `periodMs`, the devices spread evenly
    // over the period, for `seconds`; a device whose last report is still being written
    // skips its turn. True when no device was closed meanwhile.
    bool SendPaced(int periodMs, double seconds);
    // Reads what arrives for up to ms milliseconds (or until `until` returns true).
    void Pump(int ms, const std::function<bool()>& until = {});
    // Closes every connection (reset) now.
    void CloseAll();

    const LoadGenStats& Stats() const { return stats_; }
    const LoadGenConfig& Config() const { return config_; }
    // Device keys in the order of the devices.
    std::vector<uint32_t> Keys() const;

private:
    struct Device;
    bool StartConnect(Device& d);
    void HandleEvent(Device& d, uint32_t events);
    void Fail(Device& d);
    bool Flush(Device& d);
    int Poll(int timeoutMs);
    void Want(Device& d, bool out);

    LoadGenConfig config_;
    LoadGenStats stats_;
    int epoll_ = -1;
    std::vector<std::unique_ptr<Device>> devices_;
    std::vector<std::string> sources_;
    int inProgress_ = 0;
};

} // namespace tessaly::bench

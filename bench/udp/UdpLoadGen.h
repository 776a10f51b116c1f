// Load generator of UDP devices: one datagram socket per device, spread over several
// 127.0.30.x source addresses, one epoll set over all of them.
//
// Register() sends each device's registration to a port and waits for the centre's reply
// (a window of registrations in flight, those unanswered sent again). SendReports() then
// sends K data reports from every device, round robin, from several threads, held within
// a window of reports not yet consumed (as the caller counts consumption). StartReading()
// reads and counts what the devices receive on threads of its own, each polling a slice of
// the sockets. Sends go to 127.0.0.1 only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace tessaly::bench {

struct UdpLoadConfig {
    int devices = 10000;
    int sourceAddresses = 8;
    uint32_t firstDeviceNumber = 10000000;   // 8 decimal digits; keys are its BCD form
    int sendThreads = 4;
    int readThreads = 2;
};

class UdpLoadGen {
public:
    explicit UdpLoadGen(UdpLoadConfig config);
    ~UdpLoadGen();
    UdpLoadGen(const UdpLoadGen&) = delete;
    UdpLoadGen& operator=(const UdpLoadGen&) = delete;

    // False when a socket could not be made.
    bool Ok() const { return ok_; }
    int Devices() const { return int(fds_.size()); }
    const std::vector<uint32_t>& Keys() const { return keys_; }

    // Registers every device with the service on `port`; the number answered in time.
    int Register(uint16_t port, int timeoutMs = 30000);
    // Every device sends `perDevice` reports to `port`; no more than `window` may run ahead
    // of consumed(). Returns the seconds from the first send until consumed() has reached
    // `until` (all reports unless given), or -1 when that did not happen within timeoutMs.
    double SendReports(uint16_t port, int perDevice, const std::function<uint64_t()>& consumed, uint64_t window,
                       uint64_t until = 0, int timeoutMs = 60000);
    // Reads every datagram the devices receive, counting them, until StopReading().
    void StartReading();
    void StopReading();
    uint64_t Received() const { return received_.load(std::memory_order_relaxed); }

private:
    void ReadLoop(int epoll);

    UdpLoadConfig config_;
    bool ok_ = true;
    std::vector<int> fds_;
    std::vector<uint32_t> keys_;
    int epoll_ = -1;
    std::atomic<bool> reading_{false};
    std::atomic<uint64_t> received_{0};
    std::vector<int> readEpolls_;
    std::vector<std::thread> readers_;
};

} // namespace tessaly::bench

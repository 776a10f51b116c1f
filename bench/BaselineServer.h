// The benchmarks' baseline: the least a device server can do. One epoll thread reads each
// connection, registers it from its first read, answers the registration and queues every
// other read as one record; no pools, no ordered lists, no completion machinery.
#pragma once

#include "linkservice/Quaylink.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tessaly::bench {

class BaselineServer {
public:
    ~BaselineServer();
    // Listens on 127.0.0.1 at a free port. Call once, from one thread.
    bool Start(uint16_t& port);
    void Stop();
    // The oldest record; 1 when one was queued. Thread safe.
    int GetNextData(DataRecord* out);
    // Registered connections. Thread safe.
    int ModemCount() const { return modems_.load(); }

private:
    void Loop();
    void Accept();
    void Read(int fd);
    void Drop(int fd);

    int listen_ = -1, epoll_ = -1, wake_ = -1;
    std::thread thread_;
    std::mutex mu_;
    std::deque<DataRecord> queue_;
    std::vector<uint32_t> keyOf_;   // by descriptor; 0 while unregistered (loop thread only)
    std::vector<uint8_t> state_;    // 0 unknown, 1 registered (loop thread only)
    std::atomic<int> modems_{0};
};

} // namespace tessaly::bench

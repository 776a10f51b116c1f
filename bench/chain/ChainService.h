// The engine's service as the program runs it, for the chain benches: started over the
// transport that `tcpMode` names on `port`, with the main window's device refresh every
// 5000 ms on a thread of its own while the service asks for its timer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "protocol/DeviceTable.h"
#include "protocol/Display.h"
#include "protocol/Service.h"
#include "protocol/Transport.h"

namespace tessaly::bench {

class ChainService {
public:
    ChainService(uint8_t tcpMode, int port)
    {
        protocol::TcpModeFlag.store(tcpMode);
        protocol::OfflineSeconds.store(3600);
        protocol::ListenPort.store(port);
    }
    ~ChainService() { Stop(); }
    ChainService(const ChainService&) = delete;
    ChainService& operator=(const ChainService&) = delete;

    // Starts the service and the refresh thread; false when the service did not start.
    bool Start()
    {
        if (!service_.OnStartService())
            return false;
        started_ = true;
        ui_ = std::thread([this] {
            const auto period = std::chrono::milliseconds(protocol::kDeviceRefreshPeriodMs);
            auto next = std::chrono::steady_clock::now() + period;
            while (!stopRefresh_.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (refreshOn_.load() && std::chrono::steady_clock::now() >= next) {
                    service_.RefreshDeviceList();
                    ++refreshes_;
                    next += period;
                }
            }
        });
        return true;
    }
    // Ends the refresh thread, then stops the service. Called once more by the destructor.
    void Stop()
    {
        if (!started_)
            return;
        started_ = false;
        stopRefresh_ = true;
        ui_.join();
        service_.OnStopService();
    }
    uint16_t Port() const { return uint16_t(protocol::ListenPort.load()); }
    int Refreshes() const { return refreshes_.load(); }
    // The service itself, for runs that start and stop it on their own after Stop.
    protocol::ServiceControl& Control() { return service_; }

private:
    protocol::NullDisplay display_;
    std::atomic<bool> refreshOn_{false};
    protocol::ServiceControl service_{display_, {[this](int, int) { refreshOn_ = true; }, [this](int) { refreshOn_ = false; }}};
    std::atomic<bool> stopRefresh_{false};
    std::atomic<int> refreshes_{0};
    bool started_ = false;
    std::thread ui_;
};

} // namespace tessaly::bench

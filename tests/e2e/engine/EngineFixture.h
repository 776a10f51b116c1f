// The engine in-process over Quaylink on a free loopback port, with a recording display,
// a virtual clock for the refresh and simulated devices on real TCP connections.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "platform/sys/Clock.h"
#include "protocol/Display.h"
#include "protocol/RecordingDisplay.h"
#include "protocol/Service.h"
#include "protocol/Text.h"
#include "protocol/Transport.h"
#include "tests/fixtures/LoopbackPort.h"
#include "tests/sim/DeviceSim.h"

namespace engine_test {

namespace sim = tessaly::sim;

constexpr uint32_t kKey = 0x12345678;   // device number 12345678
constexpr const char* kId = "12345678";

// Waits (real time: the network is real) until `pred` holds; false after `ms`.
inline bool WaitUntil(const std::function<bool()>& pred, int ms = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// `n` device keys from `base` up whose registration with `simText` needs no escaping.
inline std::vector<uint32_t> PlainKeys(uint32_t base, int n, const std::string& simText = "13800138000")
{
    std::vector<uint32_t> keys;
    for (uint32_t k = base; int(keys.size()) < n; ++k)
        if (sim::RegistrationIsPlain(k, simText))
            keys.push_back(k);
    return keys;
}

// Pause so that the service's next read holds only what is written after it.
inline void Gap() { std::this_thread::sleep_for(std::chrono::milliseconds(40)); }

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        protocol::LanguageFlag.store(0);
        protocol::TcpModeFlag.store(1);
        protocol::OfflineSeconds.store(60);
        protocol::QueryOpenFlag.store(0);
        protocol::UpgradeOpenFlag.store(0);
        protocol::EchoFlag.store(0);
        // A dialog the test opens is opened for the fixture's device.
        for (protocol::DialogDevice* d : {&protocol::QueryDevice, &protocol::UpgradeDevice, &protocol::ConfigDevice})
            d->Name(kId);
        service_ = std::make_unique<protocol::ServiceControl>(display_, TimerControl(), clock_);
        for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
            const int port = tessaly::fixtures::FreeLoopbackPort(SOCK_STREAM);
            protocol::ListenPort.store(port);
            if (port != 0 && service_->OnStartService())
                port_ = static_cast<uint16_t>(port);
        }
        ASSERT_NE(port_, 0) << "the service did not start";
        display_.ClearLines();
    }

    void TearDown() override
    {
        devices_.clear();
        if (service_)
            service_->OnStopService();
        service_.reset();
    }

    protocol::RefreshTimerControl TimerControl()
    {
        return {[this](int id, int ms) { timerEvents_.push_back("start " + std::to_string(id) + " " + std::to_string(ms)); },
                [this](int id) { timerEvents_.push_back("stop " + std::to_string(id)); }};
    }

    // A registered device (kept until the end of the test).
    sim::DeviceSim& Device(uint32_t key = kKey, const std::string& simText = "13800138000")
    {
        devices_.push_back(std::make_unique<sim::DeviceSim>(key, simText));
        sim::DeviceSim& d = *devices_.back();
        EXPECT_TRUE(d.Connect(port_));
        EXPECT_TRUE(d.Register());
        // The service answers a registration before it lists the device.
        EXPECT_TRUE(WaitUntil([key] { return Listed(key); }));
        return d;
    }

    static bool Listed(uint32_t key)
    {
        for (int i = 0, n = protocol::ServiceModemCount(); i < n; ++i) {
            ModemInfo info{};
            if (protocol::TcpModemByPosition(i, info) && info.deviceKey == key)
                return true;
        }
        return false;
    }

    // Waits for the centre's answer to the marker: a data report without samples (no row,
    // no reply text) numbered `no`. Everything the device sent before it has been handled.
    bool Sync(sim::DeviceSim& d, uint8_t no = 0xA5)
    {
        if (!d.SendDataReport({no, 0, 0}))
            return false;
        return d
            .WaitFrameWhere([no](const sim::Frame& f) {
                return f.cls == 0xD0 && f.cmd == 0x10 && f.data == sim::Bytes{0x01, no};
            }, 5000)
            .has_value();
    }

    // Lines of the display that start with `prefix`, once at least `count` are there.
    bool WaitLines(const std::string& prefix, size_t count, int ms = 5000)
    {
        return WaitUntil([&] { return display_.LinesStartingWith(prefix).size() >= count; }, ms);
    }

    protocol::RecordingDisplay display_;
    platform::VirtualClock clock_{0, static_cast<int64_t>(std::time(nullptr))};
    std::vector<std::string> timerEvents_;
    std::unique_ptr<protocol::ServiceControl> service_;
    uint16_t port_ = 0;
    std::vector<std::unique_ptr<sim::DeviceSim>> devices_;
};

} // namespace engine_test

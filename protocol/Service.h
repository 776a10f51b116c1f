// Service start and stop, the commands' enable rules and the device-refresh timer's
// work, as operations the main window's handlers call.
//
//   protocol::ServiceControl service(display, {
//       [&](int id, int periodMs) { /* start timer id, periodMs */ },
//       [&](int id)               { /* stop timer id */ }});
//   OnStartService (32771)        -> service.OnStartService();
//   OnStopService (32772)         -> service.OnStopService();
//   OnUpdateStartService          -> enable when service.OnUpdateStartService();
//   OnUpdateStopService           -> enable when service.OnUpdateStopService();
//   OnTimer(kDeviceRefreshTimerId)-> service.RefreshDeviceList();
//
// Every member is called on the UI thread (one thread; not thread safe against itself).
// A start runs exactly one receive thread; a stop lets it leave its loop and joins it,
// and a start never begins while an earlier receive thread still runs. The receive
// thread's display calls never wait for the UI thread, so joining it there cannot
// deadlock. Settings (TcpModeFlag, ListenPort, OfflineSeconds) and the state
// (ServiceRunning) are those of protocol/Transport.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "platform/sys/Clock.h"
#include "protocol/DeviceTable.h"
#include "protocol/Display.h"
#include "protocol/ReceiveThread.h"

namespace protocol {

// How the engine reaches the main window's timer 1 (DeviceRefreshTimer).
struct RefreshTimerControl {
    std::function<void(int timerId, int periodMs)> start;  // start (or restart) the timer
    std::function<void(int timerId)> stop;                 // stop it
};

class ServiceControl {
public:
    // `display` and `clock` must outlive the object. `clock` is the refresh's time.
    ServiceControl(IDisplay& display, RefreshTimerControl timer,
                   platform::IClock& clock = platform::SystemClock());
    // Ends a receive thread that still runs (the service itself is left as it is).
    ~ServiceControl();
    ServiceControl(const ServiceControl&) = delete;
    ServiceControl& operator=(const ServiceControl&) = delete;

    // CVeltrimDlg::OnStartService: the chosen library's start with ListenPort. Refused
    // ("服务启动失败" / "Start Service Failed") when the port is not 1..65535 or the
    // library refuses; otherwise "服务启动成功" / "Start Service Success",
    // ServiceRunning = 1, timer 1 started (5000 ms) and one receive thread started.
    // True when the service runs afterwards because of this call.
    bool OnStartService();

    // CVeltrimDlg::OnStopService: the chosen library's stop. A UDP stop the library
    // refuses logs "服务停止失败" / "Stop Service Failed" and changes nothing (false).
    // Otherwise ServiceRunning = 0, the receive thread ends, "服务停止成功" /
    // "Stop Service Success", timer 1 stopped, every device row off-line, both modem
    // maps emptied, the on-line count "0" and both device combo boxes emptied (true).
    bool OnStopService();

    // The commands the service state enables: start (and settings, exit, close) while
    // stopped; stop while running.
    bool OnUpdateStartService() const;
    bool OnUpdateStopService() const;

    // Timer 1's work (CVeltrimDlg::RefreshDeviceList); what it saw of the devices goes to
    // the receive thread, which releases the tables of departed devices. Returns the
    // on-line count.
    int RefreshDeviceList();

    // For tests and tools: the receive thread's per-device tables as last published, and
    // the number of the last sighting a refresh handed over (Entries().sighting reaches
    // it once the receive thread has taken it and done its releases).
    DeviceEntryCounts Entries() const;
    uint64_t LastSighting() const { return lastSighting_; }

    // For tests and tools: whether a receive thread is running, and how many were started.
    bool ReceiveThreadActive() const;
    uint64_t ReceiveThreadsStarted() const { return threadsStarted_; }

private:
    void JoinReceiveThread();

    IDisplay& display_;
    RefreshTimerControl timer_;
    platform::IClock& clock_;
    // Persists across starts: the per-device tables survive a stop.
    std::unique_ptr<ReceiveDispatcher> dispatcher_;
    std::thread receiveThread_;
    std::shared_ptr<std::atomic<bool>> threadStop_;
    std::shared_ptr<std::atomic<bool>> threadEnded_;
    uint64_t threadsStarted_ = 0;
    uint64_t lastSighting_ = 0;
};

} // namespace protocol

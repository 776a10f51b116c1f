#include "protocol/Service.h"

#include "protocol/ReceiveThread.h"
#include "protocol/Text.h"
#include "protocol/Transport.h"

namespace protocol {

namespace {

bool IsListenPort(int port) { return port >= 1 && port <= 65535; }

} // namespace

ServiceControl::ServiceControl(IDisplay& display, RefreshTimerControl timer, platform::IClock& clock)
    : display_(display), timer_(std::move(timer)), clock_(clock),
      dispatcher_(std::make_unique<ReceiveDispatcher>(display))
{
}

ServiceControl::~ServiceControl() { JoinReceiveThread(); }

void ServiceControl::JoinReceiveThread()
{
    if (!receiveThread_.joinable())
        return;
    threadStop_->store(true);
    receiveThread_.join();
}

bool ServiceControl::OnStartService()
{
    if (ServiceRunning.load() != 0)
        return false;
    // An earlier receive thread has been joined by its stop; make sure of it before a
    // second one could run beside it.
    JoinReceiveThread();

    const int port = ListenPort.load();
    // A port nobody configured (0, or beyond 16 bits) is refused rather than cut to 16 bits.
    if (!IsListenPort(port) || !ServiceStart(port)) {
        display_.AddLog(Pick("服务启动失败", "Start Service Failed"));
        return false;
    }
    display_.AddLog(Pick("服务启动成功", "Start Service Success"));
    ServiceRunning.store(1);
    if (timer_.start)
        timer_.start(kDeviceRefreshTimerId, kDeviceRefreshPeriodMs);

    threadStop_ = std::make_shared<std::atomic<bool>>(false);
    threadEnded_ = std::make_shared<std::atomic<bool>>(false);
    receiveThread_ = std::thread([dispatcher = dispatcher_.get(), stop = threadStop_, ended = threadEnded_] {
        ReceiveThread(*dispatcher, *stop);
        ended->store(true);
    });
    ++threadsStarted_;
    return true;
}

bool ServiceControl::OnStopService()
{
    if (ServiceRunning.load() == 0)
        return false;
    if (!ServiceStop()) {
        // Only a UDP library refuses: the service goes on running.
        display_.AddLog(Pick("服务停止失败", "Stop Service Failed"));
        return false;
    }
    ServiceRunning.store(0);
    // The thread leaves its loop within the work of one record; it never waits for
    // this thread, so waiting for it here is safe.
    JoinReceiveThread();
    display_.AddLog(Pick("服务停止成功", "Stop Service Success"));
    if (timer_.stop)
        timer_.stop(kDeviceRefreshTimerId);
    display_.SetAllDeviceStates(OfflineStateText());
    ClearModemMaps();
    display_.SetOnlineCount(0);
    display_.ClearDeviceCombos();
    return true;
}

bool ServiceControl::OnUpdateStartService() const { return ServiceRunning.load() == 0; }

bool ServiceControl::OnUpdateStopService() const { return ServiceRunning.load() == 1; }

int ServiceControl::RefreshDeviceList()
{
    DeviceSighting sighting;
    const int online = protocol::RefreshDeviceList(display_, clock_, &sighting);
    lastSighting_ = dispatcher_->PostSighting(std::move(sighting));
    return online;
}

DeviceEntryCounts ServiceControl::Entries() const { return dispatcher_->Entries(); }

bool ServiceControl::ReceiveThreadActive() const
{
    return receiveThread_.joinable() && threadEnded_ && !threadEnded_->load();
}

} // namespace protocol

// The remote-configuration dialog's threads: a worker per button press, the clock thread of
// each opening, and their end when the dialog closes or the program exits.
#include "remoteconfig/RemoteConfig.h"

#include <algorithm>
#include <chrono>

#include "configcmd/ConfigTable.h"
#include "platform/ui/UiThread.h"
#include "protocol/ReplyBuffer.h"

namespace remoteconfig {

ConfigSession CRemoteConfig::MakeSession()
{
    platform::IClock& clock = clock_ ? static_cast<platform::IClock&>(*clock_) : *baseClock_;
    return ConfigSession{dtu, deviceKey, idText, commandIdText, ConfigTable, clock, *this, nullptr};
}

void CRemoteConfig::StartWorker(int (*body)(ConfigSession&))
{
    ReapWorkers();
    auto worker = std::make_unique<Worker>();
    Worker* w = worker.get();
    // Busy from the click on, until the worker's very last act.
    BusyMark mark;
    w->thread = std::thread([w, body, session = MakeSession(), mark = std::move(mark)]() mutable {
        body(session);
        mark.Release();
        w->done = true;
    });
    workers_.push_back(std::move(worker));
}

void CRemoteConfig::StartClockThread()
{
    clockThread_ = std::make_unique<Worker>();
    Worker* w = clockThread_.get();
    w->thread = std::thread([w, event = rtcEvent_, session = MakeSession()]() mutable {
        RtcSetThread(session, *event);
        w->done = true;
    });
}

void CRemoteConfig::ReapWorkers()
{
    auto ended = std::remove_if(workers_.begin(), workers_.end(), [](const std::unique_ptr<Worker>& w) {
        if (!w->done.load())
            return false;
        w->thread.join();
        return true;
    });
    workers_.erase(ended, workers_.end());
}

void CRemoteConfig::EndThreads(bool cutShort)
{
    // A worker that waits for its box to be closed goes on.
    ownerlessBoxes_.CloseAll();
    if (cutShort) {
        protocol::StopFlag = 1;
        if (clock_)
            clock_->Stop();
    }
    if (rtcEvent_)
        rtcEvent_->Close();
    // A thread that waits for the UI thread gets its answer here (guarded calls of a closed
    // dialog do nothing); the waits end within 100 ms once cut short.
    const auto allDone = [this] {
        if (clockThread_ && !clockThread_->done.load())
            return false;
        for (const auto& w : workers_)
            if (!w->done.load())
                return false;
        return true;
    };
    while (!allDone()) {
        if (platform::ui::IsUiThread())
            platform::ui::DrainUiCalls();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (clockThread_) {
        clockThread_->thread.join();
        clockThread_.reset();
    }
    for (auto& w : workers_)
        w->thread.join();
    workers_.clear();
    rtcEvent_.reset();
    if (clock_)
        clock_->Restart();
}

int CRemoteConfig::SetConfigItem(const char* value, int item)
{
    ConfigSession session = MakeSession();
    return remoteconfig::SetConfigItem(session, value, item);
}

} // namespace remoteconfig

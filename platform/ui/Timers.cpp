/*
 * Maps timer ids to repeating wxTimer objects that share one callback: at each period Notify
 * passes its own id to onTimer_. A timer is created by the first Set of its id and reused
 * afterwards; the destructor stops them all.
 */
#include "platform/ui/Timers.h"

#include "platform/ui/UiThreadCheck.h"

#include <wx/timer.h>

namespace platform::ui {

class TimerSet::Timer : public wxTimer {
public:
    Timer(TimerSet& set, int id) : set_(set), id_(id) {}
    void Notify() override
    {
        if (set_.onTimer_)
            set_.onTimer_(id_);
    }
private:
    TimerSet& set_;
    int id_;
};

TimerSet::TimerSet(std::function<void(int)> onTimer) : onTimer_(std::move(onTimer)) {}

TimerSet::~TimerSet() { KillAll(); }

bool TimerSet::Set(int id, unsigned periodMs)
{
    platform::ui::AssertUiThread();
    if (periodMs == 0)
        return false;
    auto& timer = timers_[id];
    if (!timer)
        timer = std::make_unique<Timer>(*this, id);
    return timer->Start(static_cast<int>(periodMs), wxTIMER_CONTINUOUS);
}

bool TimerSet::Kill(int id)
{
    platform::ui::AssertUiThread();
    auto it = timers_.find(id);
    if (it == timers_.end() || !it->second->IsRunning())
        return false;
    // The object stays in the map, so a callback may kill its own timer without deleting the
    // object whose Notify is still running.
    it->second->Stop();
    return true;
}

void TimerSet::KillAll()
{
    platform::ui::AssertUiThread();
    for (auto& [id, timer] : timers_)
        timer->Stop();
}

bool TimerSet::IsRunning(int id) const
{
    auto it = timers_.find(id);
    return it != timers_.end() && it->second->IsRunning();
}

} // namespace platform::ui

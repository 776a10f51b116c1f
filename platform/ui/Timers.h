// Timers by id for one window: each window numbers its own timers (the main window's
// device refresh: id 1 every 5000 ms; the clock page's display: id 100 every 1000 ms).
// UI thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>

class wxTimer;

namespace platform::ui {

class TimerSet {
public:
    // onTimer(id) runs on the UI thread at every period of a running timer.
    explicit TimerSet(std::function<void(int id)> onTimer);
    ~TimerSet();
    TimerSet(const TimerSet&) = delete;
    TimerSet& operator=(const TimerSet&) = delete;

    // Starts (or restarts with the new period) timer `id`. False for a period of 0.
    bool Set(int id, unsigned periodMs);
    // Stops timer `id`; false when it was not running.
    bool Kill(int id);
    void KillAll();
    bool IsRunning(int id) const;

private:
    class Timer;
    std::function<void(int)> onTimer_;
    std::map<int, std::unique_ptr<Timer>> timers_;
};

} // namespace platform::ui

#include "platform/sys/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {

namespace {

class RealClock : public IClock {
public:
    uint64_t NowMs() override
    {
        using namespace std::chrono;
        return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    int64_t UnixTime() override
    {
        using namespace std::chrono;
        return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    }
    void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

} // namespace

IClock& SystemClock()
{
    static RealClock clock;
    return clock;
}

struct VirtualClock::State {
    std::atomic<uint64_t> nowMs;
    int64_t unixStart;
    uint64_t startMs;
};

VirtualClock::VirtualClock(uint64_t startMs, int64_t unixStart) : state_(new State)
{
    state_->nowMs = startMs;
    state_->unixStart = unixStart;
    state_->startMs = startMs;
}

VirtualClock::~VirtualClock() { delete state_; }

uint64_t VirtualClock::NowMs() { return state_->nowMs.load(); }

int64_t VirtualClock::UnixTime()
{
    return state_->unixStart + static_cast<int64_t>((state_->nowMs.load() - state_->startMs) / 1000);
}

void VirtualClock::SleepMs(uint32_t ms)
{
    state_->nowMs += ms;
    std::this_thread::yield();
}

void VirtualClock::Advance(uint64_t ms) { state_->nowMs += ms; }

} // namespace platform

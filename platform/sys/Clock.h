// Time for the logic: waits and timers take their clock from here so that tests can
// run minutes of protocol time in milliseconds with a virtual clock.
#pragma once

#include <cstdint>

namespace platform {

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds of a monotonic clock. Thread safe.
    virtual uint64_t NowMs() = 0;
    // Seconds since 1970 (wall clock). Thread safe.
    virtual int64_t UnixTime() = 0;
    // Sleeps the calling thread (a virtual clock advances instead). Thread safe.
    virtual void SleepMs(uint32_t ms) = 0;
};

// The real clock.
IClock& SystemClock();

// A clock that only moves when slept on or advanced; for tests.
class VirtualClock : public IClock {
public:
    explicit VirtualClock(uint64_t startMs = 0, int64_t unixStart = 1700000000);
    uint64_t NowMs() override;
    int64_t UnixTime() override;
    void SleepMs(uint32_t ms) override;
    void Advance(uint64_t ms);

private:
    struct State;
    State* state_;
public:
    ~VirtualClock() override;
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;
};

} // namespace platform

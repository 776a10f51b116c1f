// TestFaults: failures that tests bring about where the system cannot be made to fail on
// demand: taking a buffer for one of a start's initial accepts, starting a completion
// worker, posting a send. Nothing arms them outside the tests, and a point that is not
// armed costs one atomic load. Every function is thread safe.
#pragma once

#include <atomic>

namespace quaylink {

enum class FaultPoint { InitialAccept, WorkerStart, SendPost };
constexpr int kFaultPoints = 3;

class TestFaults {
public:
    TestFaults() { Clear(); }
    // The point fails once, at its (after + 1)-th pass from now; then it is disarmed.
    void FailOnce(FaultPoint p, int after = 0) { countdown_[Index(p)].store(after < 0 ? 0 : after); }
    // Disarms every point.
    void Clear()
    {
        for (auto& c : countdown_)
            c.store(kDisarmed);
    }
    // Called at the point: true when this pass fails.
    bool Fails(FaultPoint p)
    {
        std::atomic<int>& c = countdown_[Index(p)];
        int n = c.load();
        while (n != kDisarmed)
            if (c.compare_exchange_weak(n, n - 1))
                return n == 0;
        return false;
    }

private:
    static constexpr int kDisarmed = -1;
    static constexpr int Index(FaultPoint p) { return int(p); }
    std::atomic<int> countdown_[kFaultPoints];
};

} // namespace quaylink

// A mutex, its scoped lock and a condition variable that the thread-safety analysis
// understands (see ThreadAnnotations.h). std::mutex carries no annotations, so code
// whose lock rules the compiler checks uses these instead.
#pragma once

#include "platform/sys/ThreadAnnotations.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Thread safe.
    void Lock() ACQUIRE() { mu_.lock(); }
    // Called by the thread that holds the lock.
    void Unlock() RELEASE() { mu_.unlock(); }

private:
    friend class CondVar;
    std::mutex mu_;
};

// Holds `mu` from its construction to the end of its scope.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.Lock(); }
    ~MutexLock() RELEASE() { mu_.Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mu_;
};

class CondVar {
public:
    // Waits, letting go of `mu` meanwhile, until notified or `deadline` has come; false
    // once it has. Wake-ups may be spurious: the caller tests its condition in a loop.
    // The caller holds `mu`, and holds it again on return.
    bool WaitUntil(Mutex& mu, std::chrono::steady_clock::time_point deadline) REQUIRES(mu)
    {
        std::unique_lock<std::mutex> held(mu.mu_, std::adopt_lock);
        const bool notified = cv_.wait_until(held, deadline) == std::cv_status::no_timeout;
        held.release();
        return notified;
    }
    // Thread safe.
    void NotifyAll() { cv_.notify_all(); }

private:
    std::condition_variable cv_;
};

} // namespace platform

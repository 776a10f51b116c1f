// A mutex, its scoped lock and a condition variable that the thread-safety analysis
// understands (see ThreadAnnotations.h). std::mutex carries no annotations, so code
// whose lock rules the compiler checks uses these instead.
//
// Lock ranks: a mutex may be given its place in its owner's lock order (LockRank). In
// builds with TESSALY_LOCK_RANKS (every build type but Release: the tests' and the
// sanitizers'), taking a ranked mutex whose level is not above that of every ranked mutex
// the thread holds stops the program, naming both. That catches an order broken through a
// call, which the compile-time analysis cannot see. In Release builds a rank is only a
// name in the source: the mutex is a std::mutex and nothing more.
#pragma once

#include "platform/sys/ThreadAnnotations.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

// A mutex's place in a lock order: locks are taken in rising `level`; level 0 is
// unranked (never checked). `name` says which lock it is in the abort's message.
struct LockRank {
    int level = 0;
    const char* name = "";
};

// Tells the core that this thread waits in a loop for another one.
inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

namespace lockrank {
// The checks of TESSALY_LOCK_RANKS builds, on the calling thread's held ranked locks.
// Stops the program when `rank` is not above every held one.
void BeforeLock(const void* mutex, const LockRank& rank);
void Locked(const void* mutex, const LockRank& rank);
void Unlocked(const void* mutex);
} // namespace lockrank

class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
#if TESSALY_LOCK_RANKS
    explicit Mutex(LockRank rank) : rank_(rank) {}
#else
    explicit Mutex(LockRank) {}
#endif
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Thread safe.
    void Lock() ACQUIRE() { Acquire(false); }
    // As Lock, but first tries for the lock a short while without sleeping (see BriefLock).
    void LockBriefly() ACQUIRE() { Acquire(true); }
    // Called by the thread that holds the lock.
    void Unlock() RELEASE()
    {
#if TESSALY_LOCK_RANKS
        if (rank_.level != 0)
            lockrank::Unlocked(this);
#endif
        mu_.unlock();
    }

private:
    friend class CondVar;
    static constexpr int kBriefTries = 64;
    static constexpr int kBriefPause = 4;

    void Acquire(bool brief) ACQUIRE()
    {
#if TESSALY_LOCK_RANKS
        if (rank_.level != 0)
            lockrank::BeforeLock(this, rank_);
#endif
        if (!brief || !TryBriefly())
            mu_.lock();
#if TESSALY_LOCK_RANKS
        if (rank_.level != 0)
            lockrank::Locked(this, rank_);
#endif
    }
    // Tries with a short pause between tries (longer ones would oversleep a release that
    // comes within the microsecond), about kBriefTries times in all; true once held.
    bool TryBriefly()
    {
        for (int i = 0; i < kBriefTries; ++i) {
            if (mu_.try_lock())
                return true;
            for (int p = 0; p < kBriefPause; ++p)
                CpuRelax();
        }
        return mu_.try_lock();
    }
    std::mutex mu_;
#if TESSALY_LOCK_RANKS
    LockRank rank_;
#endif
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

// Holds `mu` like MutexLock, for locks that busy threads hold a few hundred nanoseconds at
// a time: a thread that finds it taken tries again a short while (a few microseconds)
// before it sleeps, since sleeping and being woken would cost both threads more than the
// wait, and an owner that nobody sleeps on lets go without a system call.
class SCOPED_CAPABILITY BriefLock {
public:
    explicit BriefLock(Mutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.LockBriefly(); }
    ~BriefLock() RELEASE() { mu_.Unlock(); }
    BriefLock(const BriefLock&) = delete;
    BriefLock& operator=(const BriefLock&) = delete;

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

/*
 * Keeps a per-thread table of held ranked locks and aborts when a new one would break the rising
 * order. Mutex calls BeforeLock ahead of locking, Locked once it has the lock and Unlocked just
 * before letting go.
 */
#include "platform/sys/Mutex.h"

#include <cstdio>
#include <cstdlib>

namespace platform::lockrank {
namespace {

// The ranked locks the thread holds, in the order taken. A thread of the link service
// holds a handful at most.
struct Held {
    const void* mutex;
    LockRank rank;
};
constexpr int kMaxHeld = 32;
thread_local Held held[kMaxHeld];
thread_local int heldCount = 0;

} // namespace

void BeforeLock(const void* mutex, const LockRank& rank)
{
    // Equal levels fail too: holding level 20, a thread may take 30 but not another 20. Checking
    // before the real lock reports a retaken mutex instead of hanging on it.
    for (int i = 0; i < heldCount; ++i) {
        if (held[i].rank.level < rank.level)
            continue;
        std::fprintf(stderr, "lock order broken: taking %s (rank %d) while holding %s (rank %d)%s\n", rank.name,
                     rank.level, held[i].rank.name, held[i].rank.level,
                     held[i].mutex == mutex ? ", the same lock" : "");
        std::fflush(stderr);
        std::abort();
    }
}

void Locked(const void* mutex, const LockRank& rank)
{
    if (heldCount == kMaxHeld) {
        std::fprintf(stderr, "lock order: more than %d ranked locks held at once, taking %s\n", kMaxHeld, rank.name);
        std::abort();
    }
    held[heldCount++] = {mutex, rank};
}

void Unlocked(const void* mutex)
{
    // Locks may be released in any order; closing the gap keeps the rest in the order taken.
    for (int i = heldCount - 1; i >= 0; --i) {
        if (held[i].mutex != mutex)
            continue;
        for (int j = i + 1; j < heldCount; ++j)
            held[j - 1] = held[j];
        --heldCount;
        return;
    }
}

} // namespace platform::lockrank

// LockedList<T>: an intrusive list with its own lock and count, for records that move
// between the server's lists (free pools, pending accepts, open connections). T carries
// the links: `T* next`, `T* prev` and `const void* list` (the list that holds it, or null).
// A record is in one list at a time. Every function is thread safe.
#pragma once

#include "platform/sys/Mutex.h"

#include <cstddef>

namespace quaylink {

template <class T>
class LockedList {
public:
    LockedList() = default;
    // A list whose lock has its place in its owner's lock order.
    explicit LockedList(platform::LockRank rank) : lock(rank) {}
    LockedList(const LockedList&) = delete;
    LockedList& operator=(const LockedList&) = delete;

    // Links `e` at the head.
    void Push(T* e) EXCLUDES(lock)
    {
        platform::MutexLock g(lock);
        Link(e);
    }
    // Links `e` at the head unless more than `max` are listed already (false then), so
    // that the list holds at most max + 1.
    bool PushIfAtMost(T* e, size_t max) EXCLUDES(lock)
    {
        platform::MutexLock g(lock);
        if (count_ > max)
            return false;
        Link(e);
        return true;
    }
    // Unlinks and returns the head; null when empty.
    T* Pop() EXCLUDES(lock)
    {
        platform::MutexLock g(lock);
        T* e = head_;
        if (e)
            Unlink(e);
        return e;
    }
    // Unlinks `e`; false when it is not in this list.
    bool Remove(T* e) EXCLUDES(lock)
    {
        platform::MutexLock g(lock);
        if (e->list != this)
            return false;
        Unlink(e);
        return true;
    }
    // Unlinks every element, head first, and calls each(e) on it under the list's lock.
    template <class F>
    void Drain(F&& each) EXCLUDES(lock)
    {
        platform::MutexLock g(lock);
        while (T* e = head_) {
            Unlink(e);
            each(e);
        }
    }
    // Calls each(e) on every element under the list's lock, head first; each may not
    // change the list.
    template <class F>
    void ForEach(F&& each) EXCLUDES(lock)
    {
        platform::MutexLock g(lock);
        for (T* e = head_; e; e = e->next)
            each(e);
    }
    size_t Count() EXCLUDES(lock)
    {
        platform::MutexLock g(lock);
        return count_;
    }

    // Public only so that owners can place it in their lock order (ACQUIRED_AFTER); it is
    // taken by the functions above and nowhere else.
    platform::Mutex lock;

private:
    void Link(T* e) REQUIRES(lock)
    {
        e->prev = nullptr;
        e->next = head_;
        if (head_)
            head_->prev = e;
        head_ = e;
        e->list = this;
        ++count_;
    }
    void Unlink(T* e) REQUIRES(lock)
    {
        if (e->prev)
            e->prev->next = e->next;
        else
            head_ = e->next;
        if (e->next)
            e->next->prev = e->prev;
        e->next = e->prev = nullptr;
        e->list = nullptr;
        --count_;
    }

    T* head_ GUARDED_BY(lock) = nullptr;
    size_t count_ GUARDED_BY(lock) = 0;
};

} // namespace quaylink

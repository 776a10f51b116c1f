// A table from a device key to a value, kept in one flat array (open addressing, linear
// probing): the receive thread finds its device once a record, so a lookup should touch
// one or two cache lines rather than a bucket and a node. Every key is allowed, 0 too.
//
// Finding, inserting and erasing move values: a pointer or reference into the table holds
// only until the next insert or erase. Used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace protocol {

template <typename Value>
class KeyTable {
public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // The value of `key`, or nullptr.
    Value* Find(uint32_t key)
    {
        if (size_ == 0)
            return nullptr;
        for (size_t i = Home(key);; i = Next(i)) {
            Slot& s = slots_[i];
            if (!s.used)
                return nullptr;
            if (s.key == key)
                return &s.value;
        }
    }

    // The value of `key`, inserted as Value{} when it was not there; `inserted` tells which.
    Value& FindOrInsert(uint32_t key, bool& inserted)
    {
        // At most three quarters of the slots are used, so a probe meets a free slot soon.
        if ((size_ + 1) * 4 > slots_.size() * 3)
            Rehash(slots_.empty() ? kMinSlots : slots_.size() * 2);
        size_t i = Home(key);
        for (; slots_[i].used; i = Next(i)) {
            if (slots_[i].key == key) {
                inserted = false;
                return slots_[i].value;
            }
        }
        slots_[i].used = true;
        slots_[i].key = key;
        slots_[i].value = Value{};
        ++size_;
        inserted = true;
        return slots_[i].value;
    }

    // Removes `key`; false when it was not there. A table emptied to an eighth of its
    // slots gives half of them back.
    bool Erase(uint32_t key)
    {
        if (size_ == 0)
            return false;
        size_t hole = Home(key);
        for (;; hole = Next(hole)) {
            if (!slots_[hole].used)
                return false;
            if (slots_[hole].key == key)
                break;
        }
        // Move back every later entry of the run whose home does not lie between the hole
        // and it, so that no probe stops early at the freed slot.
        for (size_t i = Next(hole); slots_[i].used; i = Next(i)) {
            const size_t home = Home(slots_[i].key);
            const bool stays = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
            if (stays)
                continue;
            slots_[hole].key = slots_[i].key;
            slots_[hole].value = std::move(slots_[i].value);
            hole = i;
        }
        slots_[hole].used = false;
        slots_[hole].value = Value{};
        --size_;
        if (slots_.size() > kMinSlots && size_ * 8 < slots_.size())
            Rehash(slots_.size() / 2);
        return true;
    }

    // Calls fn(key, value) for every entry, in no particular order; fn may change the
    // value but must not insert or erase.
    template <typename Fn>
    void ForEach(Fn&& fn)
    {
        for (Slot& s : slots_)
            if (s.used)
                fn(s.key, s.value);
    }

private:
    static constexpr size_t kMinSlots = 16;
    struct Slot {
        Value value{};
        uint32_t key = 0;
        bool used = false;
    };

    // Fibonacci hashing: keys that differ in a few digits still land far apart.
    size_t Home(uint32_t key) const { return static_cast<size_t>((key * 2654435769u) >> shift_); }
    size_t Next(size_t i) const { return (i + 1) & (slots_.size() - 1); }

    // Moves every entry into `count` slots (a power of two, with room for them).
    void Rehash(size_t count)
    {
        std::vector<Slot> old(count);
        old.swap(slots_);
        shift_ = 32;
        for (size_t n = count; n > 1; n /= 2)
            --shift_;
        for (Slot& s : old) {
            if (!s.used)
                continue;
            size_t i = Home(s.key);
            while (slots_[i].used)
                i = Next(i);
            slots_[i].used = true;
            slots_[i].key = s.key;
            slots_[i].value = std::move(s.value);
        }
    }

    std::vector<Slot> slots_;
    size_t size_ = 0;
    int shift_ = 32;
};

} // namespace protocol

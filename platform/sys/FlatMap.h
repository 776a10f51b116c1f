// A map from an integer key to a value, kept in one flat array (open addressing, linear
// probing, deletion by backward shift): a lookup touches one or two cache lines rather
// than a bucket and a node. Keys are mixed with a seed of the table's own, random unless
// given, before they pick their slot, so keys that a peer chooses cannot be made to crowd
// into one run. At most half of the slots are used; a table emptied to an eighth of its
// slots gives half of them back, but never goes below what Reserve asked for. Every key
// is allowed, 0 too.
//
// Inserting and erasing move values: a pointer or reference into the table holds only
// until the next insert or erase. Not thread safe: its owner serialises the calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace platform {

template <typename Key, typename Value>
class FlatMap {
public:
    FlatMap() : seed_(RandomSeed()) {}
    explicit FlatMap(uint64_t seed) : seed_(seed) {}

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // The value of `key`, or nullptr.
    Value* Find(Key key) { return const_cast<Value*>(std::as_const(*this).Find(key)); }
    const Value* Find(Key key) const
    {
        if (size_ == 0)
            return nullptr;
        for (size_t i = Home(key);; i = Next(i)) {
            const Slot& s = slots_[i];
            if (!s.used)
                return nullptr;
            if (s.key == key)
                return &s.value;
        }
    }

    // The value of `key`, inserted as Value{} when it was not there; `inserted` tells which.
    Value& FindOrInsert(Key key, bool& inserted)
    {
        if ((size_ + 1) * 2 > slots_.size())
            Rehash(slots_.empty() ? SlotsFor(size_ + 1) : slots_.size() * 2);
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

    // Removes `key`; false when it was not there.
    bool Erase(Key key)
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
        // Move back every later entry of the run whose home does not lie cyclically in
        // (hole, i], so that no probe stops early at the freed slot.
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
        if (slots_.size() > floor_ && size_ * 8 < slots_.size())
            Rehash(slots_.size() / 2);
        return true;
    }

    // Makes room for `entries` without growing again; the table keeps at least that room.
    void Reserve(size_t entries)
    {
        floor_ = SlotsFor(entries);
        if (slots_.size() < floor_)
            Rehash(floor_);
    }

    // Removes every entry; the slots stay.
    void Clear()
    {
        for (Slot& s : slots_)
            s = Slot{};
        size_ = 0;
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

    // Heap bytes held.
    size_t Bytes() const { return slots_.capacity() * sizeof(Slot); }

private:
    static constexpr size_t kMinSlots = 16;
    struct Slot {
        Key key{};
        bool used = false;
        Value value{};
    };

    static uint64_t RandomSeed()
    {
        std::random_device rd;
        return (uint64_t(rd()) << 32) ^ rd();
    }
    static uint64_t Mix(uint64_t x)
    {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ULL;
        x ^= x >> 33;
        return x;
    }
    // The slots (a power of two) that hold `entries` at most half full.
    static size_t SlotsFor(size_t entries)
    {
        size_t n = kMinSlots;
        while (n < entries * 2)
            n *= 2;
        return n;
    }
    size_t Home(Key key) const { return size_t(Mix(uint64_t(key) ^ seed_)) & mask_; }
    size_t Next(size_t i) const { return (i + 1) & mask_; }

    // Moves every entry into `count` slots (a power of two, with room for them).
    void Rehash(size_t count)
    {
        std::vector<Slot> old(count);
        old.swap(slots_);
        mask_ = count - 1;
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
    size_t mask_ = 0;            // slots_.size() - 1
    size_t size_ = 0;
    size_t floor_ = kMinSlots;
    uint64_t seed_;
};

} // namespace platform

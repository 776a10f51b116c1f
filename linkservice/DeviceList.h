// The ordered list of registered devices (registration order; a device that registers
// again moves to the end), indexed by key so that a read's refresh and a removal do not
// walk the list. Position look-ups in ascending order (the program's refresh) step from
// the last position asked for. Not thread safe: the owner holds DeviceListLock.
#pragma once

#include "linkservice/Quaylink.h"

#include <cstdint>
#include <list>
#include <unordered_map>

namespace quaylink {

struct ModemEntry {
    uint32_t socket;   // socket number of the device's connection
    ModemInfo info;
};

class DeviceList {
public:
    // Removes the key's entry, if any.
    void Remove(uint32_t key);
    // Appends the entry at the end (its key must not be listed).
    void Append(const ModemEntry& entry);
    // Sets the key's refresh time; false when the key is not listed.
    bool Touch(uint32_t key, uint32_t now);
    size_t Count() const { return entries_.size(); }
    // Copies the entry at `position` (from 0); false when out of range.
    bool At(size_t position, ModemEntry& out) const;
    void Clear();

private:
    using Iter = std::list<ModemEntry>::iterator;
    std::list<ModemEntry> entries_;
    std::unordered_map<uint32_t, Iter> index_;
    mutable bool cursorValid_ = false;
    mutable size_t cursorPos_ = 0;
    mutable std::list<ModemEntry>::const_iterator cursor_;
};

} // namespace quaylink

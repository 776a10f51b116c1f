/*
 * Keeps the devices in a linked list with a hash index of iterators into it. List iterators
 * survive changes to other entries, so the index needs no upkeep beyond the entry added or
 * removed; the cursor may point at a removed node or miscount, so it is dropped instead.
 */
#include "linkservice/DeviceList.h"

#include <iterator>

namespace quaylink {

void DeviceList::Remove(uint32_t key)
{
    auto it = index_.find(key);
    if (it == index_.end())
        return;
    entries_.erase(it->second);
    index_.erase(it);
    cursorValid_ = false;
}

void DeviceList::Append(const ModemEntry& entry)
{
    Remove(entry.info.deviceKey);
    entries_.push_back(entry);
    index_.emplace(entry.info.deviceKey, std::prev(entries_.end()));
    cursorValid_ = false;
}

bool DeviceList::Touch(uint32_t key, uint32_t now)
{
    auto it = index_.find(key);
    if (it == index_.end())
        return false;
    it->second->info.refreshTime = now;
    return true;
}

// Moves the cursor although const, so look-ups need the owner's lock too. With 10 entries and no
// cursor, position 8 starts at 9 and steps back once; position 5 starts at 0 and walks forward.
bool DeviceList::At(size_t position, ModemEntry& out) const
{
    if (position >= entries_.size())
        return false;
    if (!cursorValid_ || position < cursorPos_) {
        // Start from whichever end is nearer.
        if (position <= entries_.size() / 2) {
            cursor_ = entries_.begin();
            cursorPos_ = 0;
        } else {
            cursor_ = std::prev(entries_.end());
            cursorPos_ = entries_.size() - 1;
            while (cursorPos_ > position) {
                --cursor_;
                --cursorPos_;
            }
        }
        cursorValid_ = true;
    }
    while (cursorPos_ < position) {
        ++cursor_;
        ++cursorPos_;
    }
    out = *cursor_;
    return true;
}

void DeviceList::Clear()
{
    entries_.clear();
    index_.clear();
    cursorValid_ = false;
}

} // namespace quaylink

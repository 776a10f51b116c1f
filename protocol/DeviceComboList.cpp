/*
 * Keeps a vector of texts in byte order and applies adds and removes to it. A batch is cut into
 * runs of one kind of operation, taken in order: a run of adds is sorted and merged in, a run of
 * removes is done in one compacting pass or, where their order could matter, ID by ID. A single
 * operation takes the same path as a batch of one. Every step leaves the vector sorted, which the
 * next merge needs.
 */
#include "protocol/DeviceComboList.h"

#include <algorithm>
#include <unordered_map>

namespace protocol {
namespace {

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = LowerAscii(c);
    return out;
}

bool BeginsWithIgnoringCase(std::string_view entry, std::string_view id)
{
    if (entry.size() < id.size())
        return false;
    for (size_t i = 0; i < id.size(); ++i)
        if (LowerAscii(entry[i]) != LowerAscii(id[i]))
            return false;
    return true;
}

} // namespace

DeviceComboList::DeviceComboList(std::vector<std::string> entries) : entries_(std::move(entries))
{
    if (!std::is_sorted(entries_.begin(), entries_.end()))
        std::sort(entries_.begin(), entries_.end());
}

void DeviceComboList::Apply(std::string_view id, DeviceListOp op)
{
    Apply(std::vector<Op>{{std::string(id), op}});
}

bool DeviceComboList::Apply(const std::vector<Op>& ops)
{
    bool removed = false;
    for (size_t first = 0; first < ops.size();) {
        const DeviceListOp op = ops[first].op;
        size_t last = first;
        // ops[first] matches itself, so a run holds at least one operation: the loop moves on and
        // RemoveRun may read ops[first].
        while (last < ops.size() && ops[last].op == op)
            ++last;
        if (op == DeviceListOp::Add)
            AddRun(ops, first, last);
        else if (op == DeviceListOp::Remove)
            removed |= RemoveRun(ops, first, last);
        first = last;
    }
    return removed;
}

void DeviceComboList::AddRun(const std::vector<Op>& ops, size_t first, size_t last)
{
    // An offset, not an iterator, because push_back may reallocate the vector.
    const auto old = static_cast<std::ptrdiff_t>(entries_.size());
    for (size_t i = first; i < last; ++i)
        entries_.push_back(ops[i].id);
    // inplace_merge needs both halves sorted; the old entries already are.
    std::sort(entries_.begin() + old, entries_.end());
    std::inplace_merge(entries_.begin(), entries_.begin() + old, entries_.end());
}

bool DeviceComboList::RemoveFirstBeginningWith(std::string_view id)
{
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const std::string& entry) { return BeginsWithIgnoringCase(entry, id); });
    if (it == entries_.end())
        return false;
    entries_.erase(it);
    return true;
}

bool DeviceComboList::RemoveRun(const std::vector<Op>& ops, size_t first, size_t last)
{
    const size_t length = ops[first].id.size();
    // With entries abc and abd, removing ab then abc leaves abd, while abc then ab leaves nothing.
    const bool oneLength =
        std::all_of(ops.begin() + static_cast<std::ptrdiff_t>(first), ops.begin() + static_cast<std::ptrdiff_t>(last),
                    [&](const Op& o) { return o.id.size() == length; });
    if (!oneLength || last - first == 1) {
        // IDs of several lengths may begin one another: the order of the removals counts.
        bool removed = false;
        for (size_t i = first; i < last; ++i)
            removed |= RemoveFirstBeginningWith(ops[i].id);
        return removed;
    }
    // An entry begins with at most one of the IDs, so each ID takes the first entries left
    // that begin with it, as the removals one by one would.
    std::unordered_map<std::string, int> pending;   // lower-case ID -> removals still to make
    for (size_t i = first; i < last; ++i)
        ++pending[LowerAscii(ops[i].id)];
    // Entries before `kept` are the survivors in their old order, so no new sort is needed. With
    // two removals of ab pending, ab01 and ab02 go and ab03 moves to index 0.
    size_t kept = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const std::string& entry = entries_[i];
        if (!pending.empty() && entry.size() >= length) {
            const auto it = pending.find(LowerAscii(std::string_view(entry).substr(0, length)));
            if (it != pending.end()) {
                // A used-up ID is dropped, so later entries that begin with it stay.
                if (--it->second == 0)
                    pending.erase(it);
                continue;
            }
        }
        // Avoids moving a string onto itself, which could lose its text.
        if (kept != i)
            entries_[kept] = std::move(entries_[i]);
        ++kept;
    }
    const bool removed = kept != entries_.size();
    entries_.resize(kept);
    return removed;
}

} // namespace protocol

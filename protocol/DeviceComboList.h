// The list of a device combo box of the transparent-data and relay pages, by the rules the
// device-table refresh relies on (DeviceListOp):
//   Add     the ID joins the list at its place in the sorted order (the boxes keep a sorted
//           list); an ID already there is added again, so it is then there twice.
//   Remove  the first entry that begins with the ID, compared without regard to case (of
//           ASCII letters), leaves the list; nothing when no entry begins with it. For an ID
//           of eight characters, that is the equal entry.
//   others  nothing.
// So an ID added twice and removed once stays once. Entries sort by their bytes: for device
// IDs (lower-case hexadecimal of one length) the order the boxes show. Texts are kept as
// given (GBK in the recording display, UTF-8 in the windows).
//
// The one model of these rules: the recording display keeps two, and the windows' device
// combo boxes put their own lists through it, so that a test compares them entry by entry.
// Not thread safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "protocol/Display.h"

namespace protocol {

class DeviceComboList {
public:
    struct Op {
        std::string id;
        DeviceListOp op = DeviceListOp::Add;
    };

    DeviceComboList() = default;
    // A list that holds `entries` (sorted here, when they are not).
    explicit DeviceComboList(std::vector<std::string> entries);

    void Apply(std::string_view id, DeviceListOp op);
    // The operations in order, with the result of the calls one by one: a run of adds is
    // merged in whole and a run of removes of IDs of one length takes one pass, so that a
    // refresh of thousands of devices costs one sort, not one insertion each. Returns
    // true when an entry left the list.
    bool Apply(const std::vector<Op>& ops);
    void Clear() { entries_.clear(); }

    const std::vector<std::string>& Entries() const { return entries_; }

private:
    void AddRun(const std::vector<Op>& ops, size_t first, size_t last);
    bool RemoveRun(const std::vector<Op>& ops, size_t first, size_t last);
    bool RemoveFirstBeginningWith(std::string_view id);

    std::vector<std::string> entries_;
};

} // namespace protocol

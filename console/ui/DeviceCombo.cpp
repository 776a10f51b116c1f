#include "console/ui/DeviceCombo.h"

#include <map>
#include <set>

#include "platform/ui/ComboPopup.h"
#include "protocol/Display.h"

namespace console {
namespace {

constexpr int kAdd = static_cast<int>(protocol::DeviceListOp::Add);
constexpr int kRemove = static_cast<int>(protocol::DeviceListOp::Remove);

// Removes, for each ID of ops[first, last), the first entry left that begins with it.
void RemoveRun(wxComboBox* combo, const std::vector<DeviceComboOp>& ops, size_t first, size_t last)
{
    std::map<wxString, int> pending;   // lower-case ID -> removals still to make
    std::set<size_t> lengths;
    for (size_t i = first; i < last; ++i) {
        const wxString id = wxString::FromUTF8(ops[i].idText).Lower();
        ++pending[id];
        lengths.insert(id.length());
    }
    const std::vector<wxString> entries = platform::ui::ComboEntries(combo);
    std::vector<char> doomed(entries.size(), 0);
    size_t removed = 0;
    for (size_t i = 0; i < entries.size() && !pending.empty(); ++i) {
        const wxString entry = entries[i].Lower();
        for (size_t length : lengths) {
            if (entry.length() < length)
                continue;
            const auto it = pending.find(entry.Left(length));
            if (it == pending.end())
                continue;
            doomed[i] = 1;
            ++removed;
            if (--it->second == 0)
                pending.erase(it);
            break;
        }
    }
    if (removed == 0)
        return;
    // The box is filled anew with what stays (deleting entries one by one walks the list
    // for each). The operator's typed ID stays in the field.
    const wxString typed = combo->GetValue();
    wxArrayString kept;
    kept.reserve(entries.size() - removed);
    for (size_t i = 0; i < entries.size(); ++i)
        if (!doomed[i])
            kept.Add(entries[i]);
    combo->Set(kept);
    if (combo->GetValue() != typed)
        combo->ChangeValue(typed);
}

} // namespace

void UpdateDeviceCombo(wxComboBox* combo, const std::string& idText, int op)
{
    UpdateDeviceCombo(combo, std::vector<DeviceComboOp>{{idText, op}});
}

void UpdateDeviceCombo(wxComboBox* combo, const std::vector<DeviceComboOp>& ops)
{
    if (!combo)
        return;
    platform::ui::UseListPopup(combo);
    bool changed = false;
    for (size_t first = 0; first < ops.size();) {
        const int op = ops[first].op;
        size_t last = first;
        while (last < ops.size() && ops[last].op == op)
            ++last;
        if (op == kAdd) {
            wxArrayString ids;
            ids.reserve(last - first);
            for (size_t i = first; i < last; ++i)
                ids.Add(wxString::FromUTF8(ops[i].idText));
            combo->Append(ids);
            changed = true;
        } else if (op == kRemove) {
            RemoveRun(combo, ops, first, last);
            changed = true;
        }
        first = last;
    }
    if (changed && combo->GetValue().empty() && combo->GetCount() > 0)
        combo->SetSelection(0);
}

} // namespace console

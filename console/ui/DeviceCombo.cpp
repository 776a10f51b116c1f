#include "console/ui/DeviceCombo.h"

#include <algorithm>

#include "platform/ui/ComboPopup.h"
#include "platform/ui/UiThread.h"
#include "protocol/DeviceTable.h"

namespace console {

using protocol::DeviceComboList;
using protocol::DeviceListOp;

void DeviceCombo::Attach(wxComboBox* box)
{
    platform::ui::AssertUiThread();
    box_ = box;
    platform::ui::UseListPopup(box_);
}

void DeviceCombo::Update(const std::vector<DeviceComboList::Op>& ops)
{
    platform::ui::AssertUiThread();
    const auto any = [&](DeviceListOp op) {
        return std::any_of(ops.begin(), ops.end(), [op](const DeviceComboList::Op& o) { return o.op == op; });
    };
    const bool removes = any(DeviceListOp::Remove);
    if (!box_ || (!removes && !any(DeviceListOp::Add)))
        return;
    if (!removes) {
        Append(ops);
    } else {
        // The box's list is read only when an entry may leave it: adds alone never need it.
        std::vector<std::string> entries;
        for (const wxString& entry : platform::ui::ComboEntries(box_))
            entries.push_back(entry.utf8_string());
        DeviceComboList list(std::move(entries));
        if (list.Apply(ops))
            Show(list.Entries());
        else
            Append(ops);
    }
    if (box_->GetValue().empty() && box_->GetCount() > 0)
        box_->SetSelection(0);
}

void DeviceCombo::Append(const std::vector<DeviceComboList::Op>& ops)
{
    // The box sorts what it is given into place.
    wxArrayString added;
    for (const auto& o : ops)
        if (o.op == DeviceListOp::Add)
            added.Add(wxString::FromUTF8(o.id));
    if (!added.empty())
        box_->Append(added);
}

void DeviceCombo::Show(const std::vector<std::string>& entries)
{
    // Filled anew (deleting entries one by one walks the list for each); the operator's
    // typed ID stays in the field.
    const wxString typed = box_->GetValue();
    wxArrayString shown;
    shown.reserve(entries.size());
    for (const auto& entry : entries)
        shown.Add(wxString::FromUTF8(entry));
    box_->Set(shown);
    if (box_->GetValue() != typed)
        box_->ChangeValue(typed);
}

void DeviceCombo::Update(const std::string& idText, DeviceListOp op)
{
    platform::ui::AssertUiThread();
    Update(std::vector<DeviceComboList::Op>{{idText, op}});
}

void DeviceCombo::Clear()
{
    platform::ui::AssertUiThread();
    if (box_)
        box_->Clear();
}

void DeviceCombo::FillFromKnownDevices()
{
    platform::ui::AssertUiThread();
    Clear();
    std::vector<DeviceComboList::Op> known;
    for (const auto& entry : protocol::TcpModemMap)
        known.push_back({entry.first, DeviceListOp::Add});
    Update(known);
}

} // namespace console

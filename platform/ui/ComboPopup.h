// Combo boxes of many entries (the device combo boxes hold one per device). UI thread.
#pragma once

#include <vector>

#include <wx/string.h>

class wxComboBox;

namespace platform::ui {

// Switches `combo`'s drop-down to a scrolling list, as the platform's list box is, instead
// of a menu with one item per entry: a list opens and grows at the same cost with 20,000
// entries as with 20. Later calls do nothing. Best called when the box is created, before
// it is filled.
void UseListPopup(wxComboBox* combo);

// Every entry of `combo`, in order, read in one pass (the toolkit's own per-entry reads
// each walk the list).
std::vector<wxString> ComboEntries(wxComboBox* combo);

} // namespace platform::ui

/*
 * Shows a report list in virtual mode: texts, values, images and ticks live in rows_, and the
 * window asks for them through the OnGetItem methods while painting. The selection is the
 * exception, as the window holds it by row number, so code that reorders rows must carry it along.
 * Changes to the store are followed by a new row count or a repaint. FindRow builds a text index
 * for one column on demand; appending extends it, while changes that shift rows or columns discard
 * it. Sorting stores column and direction in the header object, from which Resort and the next
 * header click continue.
 */
#include "controls/ReportCtrl.h"

#include "controls/ReportSort.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiThreadCheck.h"

#include <cstdio>

wxIMPLEMENT_DYNAMIC_CLASS(CReportCtrl, wxListCtrl);

// Returns the header for chaining, as SortItems does; the arrow is not redrawn until SetSortArrow.
CReportCtrl::CReportHeaderCtrl& CReportCtrl::CReportHeaderCtrl::SetSortColumn(int column)
{
    platform::ui::AssertUiThread();
    sortColumn_ = column;
    return *this;
}

CReportCtrl::CReportHeaderCtrl& CReportCtrl::CReportHeaderCtrl::SetSortAscending(bool ascending)
{
    platform::ui::AssertUiThread();
    ascending_ = ascending;
    return *this;
}

void CReportCtrl::CReportHeaderCtrl::SetSortArrow()
{
    platform::ui::AssertUiThread();
    // The range check matters because the column starts unsorted or may be set to -1 when columns
    // are removed.
    if (list_ && sortColumn_ >= 0 && sortColumn_ < list_->GetColumnCount())
        list_->ShowSortIndicator(sortColumn_, ascending_);
}

// The header click is bound at construction, so that a list that a dialog template creates
// (XRC subclass="CReportCtrl") sorts as well.
CReportCtrl::CReportCtrl() : header_(this)
{
    // Kept in the default constructor, to which the other one delegates, so each handler is bound
    // once on either path.
    Bind(wxEVT_LIST_COL_CLICK, &CReportCtrl::OnColumnClick, this);
    Bind(wxEVT_LIST_ITEM_CHECKED, &CReportCtrl::OnCheckChanged, this);
    Bind(wxEVT_LIST_ITEM_UNCHECKED, &CReportCtrl::OnCheckChanged, this);
}

CReportCtrl::CReportCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : CReportCtrl()
{
    Create(parent, id, pos, size, style);
}

CReportCtrl::~CReportCtrl() = default;

bool CReportCtrl::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                         const wxValidator& validator, const wxString& name)
{
    platform::ui::AssertUiThread();
    // The list modes exclude one another, so the others are removed before report mode is forced.
    // Virtual mode is what makes the window call OnGetItemText instead of storing texts.
    style = (style & ~(wxLC_ICON | wxLC_SMALL_ICON | wxLC_LIST)) | wxLC_REPORT | wxLC_VIRTUAL;
    if (!wxListCtrl::Create(parent, id, pos, size, style, validator, name))
        return false;
    Init();
    return true;
}

void CReportCtrl::Init() { SetFullRowSelect(true); }

bool CReportCtrl::Attach(wxWindow* placeholder)
{
    platform::ui::AssertUiThread();
    if (!placeholder || !placeholder->GetParent())
        return false;
    // Only the border is taken over from the placeholder; its other style bits belong to a
    // different kind of window.
    long style = wxLC_REPORT | (placeholder->GetWindowStyleFlag() & wxBORDER_MASK);
    if ((style & wxBORDER_MASK) == 0)
        style |= wxBORDER_SUNKEN;
    // If creation fails the placeholder stays in place, as it is destroyed only at the end.
    if (!Create(placeholder->GetParent(), placeholder->GetId(), placeholder->GetPosition(), placeholder->GetSize(),
                style, wxDefaultValidator, placeholder->GetName()))
        return false;
    SetFont(placeholder->GetFont());
    // Needs the placeholder alive as a sibling, so it must come before Destroy.
    MoveAfterInTabOrder(placeholder);
    placeholder->Destroy();
    return true;
}

// ---- what the window paints

wxString CReportCtrl::OnGetItemText(long item, long column) const
{
    return GetItemText(static_cast<int>(item), static_cast<int>(column));
}

int CReportCtrl::OnGetItemImage(long item) const
{
    // -1 means no image, also for a row number that the store does not have.
    return IsValidIndex(static_cast<int>(item)) ? rows_[static_cast<size_t>(item)]->image : -1;
}

int CReportCtrl::OnGetItemColumnImage(long item, long column) const
{
    return column == 0 ? OnGetItemImage(item) : -1;
}

bool CReportCtrl::OnGetItemIsChecked(long item) const
{
    // The index is checked because the window may ask about a row while its count and the store
    // differ for a moment.
    return IsValidIndex(static_cast<int>(item)) && rows_[static_cast<size_t>(item)]->checked;
}

wxItemAttr* CReportCtrl::OnGetItemAttr(long item) const
{
    // The window gets a pointer to a member and does not own it. One attribute serves all rows,
    // and null gives the default look.
    return IsValidIndex(static_cast<int>(item)) && rowAttr_.HasBackgroundColour() ? &rowAttr_ : nullptr;
}

// A click on a row's check box (and CheckItem of the base class) reports the new state;
// the store keeps it.
void CReportCtrl::OnCheckChanged(wxListEvent& event)
{
    const int row = static_cast<int>(event.GetIndex());
    if (IsValidIndex(row))
        rows_[static_cast<size_t>(row)]->checked = event.GetEventType() == wxEVT_LIST_ITEM_CHECKED;
    // Skipped so that a handler in the owner of the list still sees the change.
    event.Skip();
}

void CReportCtrl::ShowRowCount()
{
    // The window keeps the selection of rows below the new count.
    SetItemCount(static_cast<long>(rows_.size()));
    // Rows already in view may show other records now, for instance after an insertion in the
    // middle, so the window is repainted as well.
    wxListCtrl::Refresh();
}

// ---- columns

int CReportCtrl::InsertColumn(int column, const wxString& heading, int format, int width, int subItem)
{
    platform::ui::AssertUiThread();
    (void)subItem;
    // The window decides the final position and may return another index than requested; the texts
    // follow the returned one.
    const long index = wxListCtrl::InsertColumn(column, heading, format, width);
    if (index < 0)
        return -1;
    // The position is limited to the row's own length, so a row with fewer texts gets its new text
    // at the end; RereadRows then pads it.
    for (auto& row : rows_)
        row->texts.insert(row->texts.begin() + std::min<long>(index, static_cast<long>(row->texts.size())), wxString());
    RereadRows();
    // The index is bound to a column number, which may now mean another column.
    ForgetIndex();
    return static_cast<int>(index);
}

bool CReportCtrl::DeleteColumn(int column)
{
    platform::ui::AssertUiThread();
    // The window's column goes first, and if that fails the stored texts remain untouched.
    if (column < 0 || column >= GetColumnCount() || !wxListCtrl::DeleteColumn(column))
        return false;
    for (auto& row : rows_)
        if (column < static_cast<int>(row->texts.size()))
            row->texts.erase(row->texts.begin() + column);
    RereadRows();
    ForgetIndex();
    if (header_.GetSortColumn() >= GetColumnCount())
        header_.SetSortColumn(-1);
    return true;
}

bool CReportCtrl::DeleteAllColumns()
{
    platform::ui::AssertUiThread();
    // Removes column 0 repeatedly as the rest move down. A failure stops with the remaining
    // columns intact; the rows themselves stay in the store.
    while (GetColumnCount() > 0)
        if (!DeleteColumn(0))
            return false;
    return true;
}

int CReportCtrl::GetColumnCount() const { return wxListCtrl::GetColumnCount(); }

// Every record holds one text per column.
void CReportCtrl::RereadRows()
{
    const size_t columns = static_cast<size_t>(GetColumnCount());
    // Cuts surplus texts and fills missing ones with empty strings.
    for (auto& row : rows_)
        row->texts.resize(columns);
    wxListCtrl::Refresh();
}

bool CReportCtrl::SetColumnHeader(const wxString& spec)
{
    platform::ui::AssertUiThread();
    const std::string utf8 = spec.utf8_string();
    const auto columns = controls::ParseHeaderSpec(utf8);
    // Columns are appended behind those already present, not put in their place. If one fails,
    // those added before it remain.
    for (const auto& c : columns) {
        // Alignment 1 is centred and 2 right; other values fall back to left.
        const int format = c.align == 1 ? wxLIST_FORMAT_CENTRE : (c.align == 2 ? wxLIST_FORMAT_RIGHT : wxLIST_FORMAT_LEFT);
        if (InsertColumn(GetColumnCount(), wxString::FromUTF8(c.title), format, c.width) < 0)
            return false;
    }
    return true;
}

bool CReportCtrl::SetColumnHeader(unsigned stringId)
{
    platform::ui::AssertUiThread();
    return SetColumnHeader(platform::ui::LoadResString(stringId));
}

// ---- styles

void CReportCtrl::SetFullRowSelect(bool on)
{
    platform::ui::AssertUiThread();
    // Rows of this list are always selected whole; nothing else to switch.
    (void)on;
}

void CReportCtrl::SetGridLines(bool on)
{
    platform::ui::AssertUiThread();
    long style = GetWindowStyleFlag();
    // Horizontal and vertical rules are switched together and other style bits are kept.
    style = on ? (style | wxLC_HRULES | wxLC_VRULES) : (style & ~(wxLC_HRULES | wxLC_VRULES));
    SetWindowStyleFlag(style);
    wxListCtrl::Refresh();
}

void CReportCtrl::SetCheckboxes(bool on)
{
    platform::ui::AssertUiThread();
    EnableCheckBoxes(on);
}

void CReportCtrl::SetTextBkColour(const wxColour& colour)
{
    platform::ui::AssertUiThread();
    // OnGetItemAttr hands this attribute out during painting, so a repaint is all that existing
    // rows need.
    rowAttr_.SetBackgroundColour(colour);
    wxListCtrl::Refresh();
}

// ---- the index of one column

void CReportCtrl::IndexAppended(size_t first) const
{
    // Without a valid index there is nothing to extend; the next FindRow builds it from row 0.
    if (!indexValid_)
        return;
    for (size_t r = first; r < rows_.size(); ++r) {
        const auto& texts = rows_[r]->texts;
        // A row too short for the column is entered under the empty text, which matches what
        // GetItemText returns for it.
        index_.emplace(static_cast<size_t>(indexColumn_) < texts.size() ? texts[static_cast<size_t>(indexColumn_)]
                                                                        : wxString(),
                       static_cast<int>(r));
    }
}

int CReportCtrl::FindRow(const wxString& text, int column) const
{
    if (column < 0 || column >= GetColumnCount())
        return -1;
    // Only one column is indexed at a time, so searches that alternate between two columns rebuild
    // the index on each call; repeated searches in one column are lookups.
    if (!indexValid_ || indexColumn_ != column) {
        index_.clear();
        index_.reserve(rows_.size());
        indexColumn_ = column;
        // Must be set before IndexAppended, which returns at once while the index is marked
        // invalid.
        indexValid_ = true;
        IndexAppended(0);
    }
    // The whole text must match; a part of it is not found.
    const auto it = index_.find(text);
    return it == index_.end() ? -1 : it->second;
}

// ---- rows

int CReportCtrl::InsertItem(int index, const std::vector<wxString>& texts)
{
    platform::ui::AssertUiThread();
    const int columns = GetColumnCount();
    const int count = static_cast<int>(rows_.size());
    // Checked before anything is created; an index beyond the end is accepted and means append.
    if (index < 0)
        return -1;
    const int at = index >= count ? count : index;
    auto record = std::make_unique<ReportRow>();
    // One text exists even without columns; surplus texts in the argument are dropped below and
    // missing ones stay empty.
    record->texts.resize(static_cast<size_t>(std::max(columns, 1)));
    for (int c = 0; c < columns && c < static_cast<int>(texts.size()); ++c)
        record->texts[static_cast<size_t>(c)] = texts[static_cast<size_t>(c)];
    if (at == count) {
        rows_.push_back(std::move(record));
        // No existing row changes its number, so the index can be extended instead of rebuilt.
        IndexAppended(rows_.size() - 1);
        ShowRowCount();
        return at;
    }
    // A row in the middle: the rows behind it move down, with their selection.
    std::vector<int> selected;
    // Starting from at - 1 makes row at the first candidate; for at = 0 that is -1, the start of
    // the list.
    for (long r = wxListCtrl::GetNextItem(at - 1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); r >= 0;
         r = wxListCtrl::GetNextItem(r, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        selected.push_back(static_cast<int>(r));
    // The window ties selection to row numbers, so the old marks are taken off before the records
    // shift beneath them.
    for (int r : selected)
        wxListCtrl::SetItemState(r, 0, wxLIST_STATE_SELECTED);
    rows_.insert(rows_.begin() + at, std::move(record));
    ForgetIndex();
    ShowRowCount();
    // Done after the new count is set, as the last row may move to a number that did not exist
    // before. Inserting at 2 in a list of 6 with rows 3 and 5 selected selects 4 and 6.
    for (int r : selected)
        wxListCtrl::SetItemState(r + 1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    return at;
}

int CReportCtrl::InsertItem(int index, const wxString& text, int image, uint32_t value)
{
    platform::ui::AssertUiThread();
    const int row = InsertItem(index, std::vector<wxString>{text});
    if (row >= 0) {
        // Set on the stored record, which the other overload has already placed; the returned row
        // is used because the requested index may have been clamped.
        rows_[static_cast<size_t>(row)]->image = image;
        rows_[static_cast<size_t>(row)]->value = value;
    }
    return row;
}

int CReportCtrl::AppendItems(std::vector<std::vector<wxString>> rows)
{
    platform::ui::AssertUiThread();
    if (rows.empty())
        return -1;
    const size_t first = rows_.size();
    const size_t columns = static_cast<size_t>(std::max(GetColumnCount(), 1));
    // Reserves once, and the count is updated once after the loop, so a large batch causes a
    // single refresh.
    rows_.reserve(first + rows.size());
    for (auto& texts : rows) {
        auto record = std::make_unique<ReportRow>();
        // Each row is brought to the column count, padding short ones and cutting long ones,
        // before its texts are moved into the record.
        texts.resize(columns);
        record->texts = std::move(texts);
        rows_.push_back(std::move(record));
    }
    IndexAppended(first);
    ShowRowCount();
    // The index of the first new row; the others follow it without a gap.
    return static_cast<int>(first);
}

bool CReportCtrl::SetItemText(int row, int column, const wxString& text)
{
    platform::ui::AssertUiThread();
    if (!IsValidIndex(row) || column < 0 || column >= GetColumnCount())
        return false;
    auto& texts = rows_[static_cast<size_t>(row)]->texts;
    if (static_cast<int>(texts.size()) <= column)
        texts.resize(static_cast<size_t>(column) + 1);
    wxString& cell = texts[static_cast<size_t>(column)];
    // An equal text counts as success but neither repaints the row nor discards the index, so
    // repeated updates with the same values stay cheap.
    if (cell == text)
        return true;
    // The index would still find the row under its old text. Changes in other columns leave it
    // valid.
    if (column == indexColumn_)
        ForgetIndex();
    cell = text;
    RefreshItem(row);
    return true;
}

bool CReportCtrl::SetItemText(int row, int column, const char* utf8)
{
    platform::ui::AssertUiThread();
    // A null pointer clears the cell.
    return SetItemText(row, column, utf8 ? wxString::FromUTF8(utf8) : wxString());
}

bool CReportCtrl::SetItemText(int row, int column, char c)
{
    platform::ui::AssertUiThread();
    // Where char is signed, a byte above 127 would turn negative; the cast keeps it as a code from
    // 128 to 255.
    return SetItemText(row, column, wxString(wxUniChar(static_cast<unsigned char>(c))));
}

bool CReportCtrl::SetItemText(int row, int column, int value)
{
    platform::ui::AssertUiThread();
    return SetItemText(row, column, wxString::Format("%d", value));
}

bool CReportCtrl::SetItemText(int row, int column, unsigned value)
{
    platform::ui::AssertUiThread();
    // Unsigned values are shown in full (no wrap into negative numbers).
    return SetItemText(row, column, wxString::Format("%u", value));
}

bool CReportCtrl::SetItemText(int row, int column, double value, int precision)
{
    platform::ui::AssertUiThread();
    if (precision < 0)
        precision = 0;
    char format[16];
    // Builds the format from the precision: 3 gives %.3f, so 2.5 is shown as 2.500. The doubled
    // percent sign yields a literal one.
    std::snprintf(format, sizeof format, "%%.%df", precision);
    char text[512];
    // Large enough for the largest double, which has 309 digits before the point; with a very high
    // precision snprintf cuts the text at 511 characters.
    std::snprintf(text, sizeof text, format, value);
    return SetItemText(row, column, wxString::FromUTF8(text));
}

wxString CReportCtrl::GetItemText(int row, int column) const
{
    if (!IsValidIndex(row) || column < 0)
        return {};
    const auto& texts = rows_[static_cast<size_t>(row)]->texts;
    // Returns a copy, so the result stays valid when the row is changed or deleted.
    return column < static_cast<int>(texts.size()) ? texts[static_cast<size_t>(column)] : wxString();
}

bool CReportCtrl::SetItemData(int row, uint32_t value)
{
    platform::ui::AssertUiThread();
    if (!IsValidIndex(row))
        return false;
    // The value is not displayed, so no repaint follows.
    rows_[static_cast<size_t>(row)]->value = value;
    return true;
}

// 0 is also a possible stored value, so the result alone does not tell whether the row exists.
uint32_t CReportCtrl::GetItemData(int row) const { return IsValidIndex(row) ? rows_[static_cast<size_t>(row)]->value : 0; }

// The pointer stays valid while rows are inserted or sorted, because only the owning pointers
// move; it ends when the row is deleted.
const ReportRow* CReportCtrl::GetRow(int row) const { return IsValidIndex(row) ? rows_[static_cast<size_t>(row)].get() : nullptr; }

bool CReportCtrl::DeleteItem(int row, bool selectNext, DeleteCallback callback, intptr_t param)
{
    platform::ui::AssertUiThread();
    if (!IsValidIndex(row))
        return false;
    // Asked before anything is removed, so a refusal leaves window and store unchanged.
    if (callback && !callback(rows_[static_cast<size_t>(row)]->value, param))
        return false;
    // The window moves the selection of the rows behind up by one.
    if (!wxListCtrl::DeleteItem(row))
        return false;
    // The store follows only after the window has deleted its row, which keeps both counts equal
    // on failure.
    rows_.erase(rows_.begin() + row);
    ForgetIndex();
    // The row that moved up into the gap is selected, or the new last row if the end was deleted:
    // with 5 rows, deleting row 4 selects row 3. In an emptied list nothing is selected.
    if (selectNext)
        SelectItem(row, true);
    return true;
}

int CReportCtrl::DeleteAllItems(DeleteCallback callback, intptr_t param)
{
    platform::ui::AssertUiThread();
    // Row 0 again and again until one is refused: the rows in front of the first refusal go.
    size_t allowed = 0;
    // The callback is asked while the rows are all still present, and it is not asked about rows
    // behind the first refusal.
    while (allowed < rows_.size() && (!callback || callback(rows_[allowed]->value, param)))
        ++allowed;
    if (allowed == 0)
        return 0;
    if (allowed == rows_.size()) {
        wxListCtrl::DeleteAllItems();
        rows_.clear();
        index_.clear();
        ForgetIndex();
        ShowRowCount();
        return static_cast<int>(allowed);
    }
    // The window's remaining rows move up after each deletion, so the next one is again row 0. If
    // row 3 of 5 is refused, this runs three times and old row 3 becomes row 0.
    for (size_t i = 0; i < allowed; ++i)
        wxListCtrl::DeleteItem(0);
    rows_.erase(rows_.begin(), rows_.begin() + static_cast<long>(allowed));
    ForgetIndex();
    return static_cast<int>(allowed);
}

int CReportCtrl::DeleteAllWhere(bool (CReportCtrl::*test)(int) const, bool want, DeleteCallback callback,
                                intptr_t param)
{
    int deleted = 0;
    for (;;) {
        // Searches from the start each time, since a deletion changes the numbers of the rows
        // behind it.
        const int row = FindFirst(-1, test, want);
        // A refusal must end the loop; otherwise the same row would be found and offered forever.
        if (row < 0 || !DeleteItem(row, false, callback, param))
            return deleted;
        ++deleted;
    }
}

int CReportCtrl::DeleteAllSelectedItems(DeleteCallback cb, intptr_t p)
{
    platform::ui::AssertUiThread();
    return DeleteAllWhere(&CReportCtrl::IsItemSelected, true, cb, p);
}
int CReportCtrl::DeleteAllUnselectedItems(DeleteCallback cb, intptr_t p)
{
    platform::ui::AssertUiThread();
    return DeleteAllWhere(&CReportCtrl::IsItemSelected, false, cb, p);
}
int CReportCtrl::DeleteAllCheckedItems(DeleteCallback cb, intptr_t p)
{
    platform::ui::AssertUiThread();
    return DeleteAllWhere(&CReportCtrl::IsItemChecked, true, cb, p);
}
int CReportCtrl::DeleteAllUncheckedItems(DeleteCallback cb, intptr_t p)
{
    platform::ui::AssertUiThread();
    // Without check boxes IsItemChecked is false for each row, so all rows are candidates here.
    return DeleteAllWhere(&CReportCtrl::IsItemChecked, false, cb, p);
}

// ---- selection

bool CReportCtrl::SelectItem(int row, bool clamp)
{
    platform::ui::AssertUiThread();
    const int count = static_cast<int>(rows_.size());
    if (!IsValidIndex(row)) {
        if (!clamp || count == 0)
            return false;
        // With clamp, a negative row becomes the first and one beyond the end the last.
        row = row < 0 ? 0 : count - 1;
    }
    return wxListCtrl::SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

bool CReportCtrl::UnselectItem(int row)
{
    platform::ui::AssertUiThread();
    return IsValidIndex(row) && wxListCtrl::SetItemState(row, 0, wxLIST_STATE_SELECTED);
}

bool CReportCtrl::IsItemSelected(int row) const
{
    // The state is read from the window, as the record stores no selection.
    return IsValidIndex(row) && (wxListCtrl::GetItemState(row, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED) != 0;
}

bool CReportCtrl::SelectAllItems()
{
    platform::ui::AssertUiThread();
    bool ok = true;
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i)
        if (!IsItemSelected(i))
            ok = SelectItem(i) && ok;
    return ok;
}

bool CReportCtrl::UnselectAllItems()
{
    platform::ui::AssertUiThread();
    bool ok = true;
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i)
        if (IsItemSelected(i))
            ok = UnselectItem(i) && ok;
    return ok;
}

bool CReportCtrl::InvertSelection()
{
    platform::ui::AssertUiThread();
    bool ok = true;
    // Each row is read just before it is changed, and changing one does not affect the others, so
    // a single pass is enough.
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i)
        ok = (IsItemSelected(i) ? UnselectItem(i) : SelectItem(i)) && ok;
    return ok;
}

int CReportCtrl::FindFirst(int after, bool (CReportCtrl::*test)(int) const, bool want) const
{
    // The row named by after is not tested, so passing the previous result continues the search;
    // any negative value starts at row 0.
    for (int i = after < 0 ? 0 : after + 1; i < static_cast<int>(rows_.size()); ++i)
        if ((this->*test)(i) == want)
            return i;
    return -1;
}

int CReportCtrl::GetFirstSelectedItem(int after) const { return FindFirst(after, &CReportCtrl::IsItemSelected, true); }
int CReportCtrl::GetFirstUnselectedItem(int after) const { return FindFirst(after, &CReportCtrl::IsItemSelected, false); }
int CReportCtrl::GetFirstCheckedItem(int after) const { return FindFirst(after, &CReportCtrl::IsItemChecked, true); }
int CReportCtrl::GetFirstUncheckedItem(int after) const { return FindFirst(after, &CReportCtrl::IsItemChecked, false); }

int CReportCtrl::GetSelectedItemCount() const { return wxListCtrl::GetSelectedItemCount(); }
int CReportCtrl::GetUnselectedItemCount() const { return static_cast<int>(rows_.size()) - GetSelectedItemCount(); }

// ---- check boxes

bool CReportCtrl::IsItemChecked(int row) const
{
    // Stored ticks survive while the boxes are switched off, but count as unchecked until they are
    // shown again.
    return IsValidIndex(row) && HasCheckBoxes() && rows_[static_cast<size_t>(row)]->checked;
}

bool CReportCtrl::CheckState(int row, bool on)
{
    // Fails without check boxes, so no hidden tick is changed.
    if (!IsValidIndex(row) || !HasCheckBoxes())
        return false;
    auto& checked = rows_[static_cast<size_t>(row)]->checked;
    // A row already in the wanted state succeeds without a repaint.
    if (checked != on) {
        checked = on;
        RefreshItem(row);
    }
    return true;
}

bool CReportCtrl::CheckItem(int row)
{
    platform::ui::AssertUiThread();
    return CheckState(row, true);
}
bool CReportCtrl::UncheckItem(int row)
{
    platform::ui::AssertUiThread();
    return CheckState(row, false);
}

int CReportCtrl::CheckAllItems()
{
    platform::ui::AssertUiThread();
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i)
        CheckState(i, true);
    // Returns the number of rows, not how many ticks changed.
    return static_cast<int>(rows_.size());
}

int CReportCtrl::UncheckAllItems()
{
    platform::ui::AssertUiThread();
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i)
        CheckState(i, false);
    return static_cast<int>(rows_.size());
}

int CReportCtrl::InvertCheck()
{
    platform::ui::AssertUiThread();
    // Reads and writes the same row in one step, so no copy of the old ticks is needed.
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i)
        CheckState(i, !IsItemChecked(i));
    return static_cast<int>(rows_.size());
}

int CReportCtrl::GetCheckedItemCount() const
{
    // Keeps the count in line with IsItemChecked; GetUncheckedItemCount then reports all rows.
    if (!HasCheckBoxes())
        return 0;
    int n = 0;
    for (const auto& row : rows_)
        n += row->checked ? 1 : 0;
    return n;
}

int CReportCtrl::GetUncheckedItemCount() const { return static_cast<int>(rows_.size()) - GetCheckedItemCount(); }

// ---- moving rows

bool CReportCtrl::SwapItems(int row1, int row2)
{
    platform::ui::AssertUiThread();
    if (!IsValidIndex(row1) || !IsValidIndex(row2))
        return false;
    // Selection and ticks are read before the first write, because the steps below overwrite them
    // one row at a time.
    const bool sel1 = IsItemSelected(row1), sel2 = IsItemSelected(row2);
    const bool chk1 = IsItemChecked(row1), chk2 = IsItemChecked(row2);
    // Full copies, since row1 is overwritten before its texts are written to row2.
    const ReportRow first = *rows_[static_cast<size_t>(row1)];
    const ReportRow second = *rows_[static_cast<size_t>(row2)];
    for (int c = 0; c < GetColumnCount(); ++c) {
        // Writing through SetItemText repaints only cells that differ and discards the index when
        // its column changes.
        SetItemText(row1, c, c < static_cast<int>(second.texts.size()) ? second.texts[static_cast<size_t>(c)] : wxString());
        SetItemText(row2, c, c < static_cast<int>(first.texts.size()) ? first.texts[static_cast<size_t>(c)] : wxString());
    }
    rows_[static_cast<size_t>(row1)]->value = second.value;
    rows_[static_cast<size_t>(row2)]->value = first.value;
    CheckState(row1, chk2);
    CheckState(row2, chk1);
    // The window holds the selection by number, so it has to be exchanged explicitly.
    sel2 ? SelectItem(row1) : UnselectItem(row1);
    sel1 ? SelectItem(row2) : UnselectItem(row2);
    return true;
}

bool CReportCtrl::MoveUp(int row, int count)
{
    platform::ui::AssertUiThread();
    // A negative count is a move in the other direction.
    if (count < 0)
        return MoveDown(row, -count);
    // Swaps with one neighbour after another, so the rows passed keep their order: row 4 moved up
    // by 2 swaps 4 with 3, then 3 with 2. A count that is too large moves the row to the top and
    // then returns false, without undoing the swaps.
    for (int k = row; k > row - count; --k)
        if (!SwapItems(k, k - 1))
            return false;
    return true;
}

bool CReportCtrl::MoveDown(int row, int count)
{
    platform::ui::AssertUiThread();
    if (count < 0)
        return MoveUp(row, -count);
    // Mirrors MoveUp, and likewise keeps the swaps already made when the end of the list is
    // reached.
    for (int k = row; k < row + count; ++k)
        if (!SwapItems(k, k + 1))
            return false;
    return true;
}

bool CReportCtrl::MoveToTop(int row)
{
    platform::ui::AssertUiThread();
    // The row number equals the distance to the top; for row 0 nothing is swapped and the result
    // is true.
    return MoveUp(row, row);
}

bool CReportCtrl::MoveToBottom(int row)
{
    platform::ui::AssertUiThread();
    // The distance to the last row: in a list of 7, row 2 moves down by 4.
    return MoveDown(row, static_cast<int>(rows_.size()) - row - 1);
}

// ---- sorting

void CReportCtrl::SortItems(int column, bool ascending)
{
    platform::ui::AssertUiThread();
    if (column < 0 || column >= GetColumnCount())
        return;
    // Stored before the sort so that Resort and the next header click start from this column and
    // direction.
    header_.SetSortColumn(column).SetSortAscending(ascending);
    header_.SetSortArrow();

    // The order from one key per row, then the records in that order.
    const size_t n = rows_.size();
    // Each text is converted once here instead of at each comparison.
    std::vector<controls::ReportKey> keys;
    keys.reserve(n);
    for (const auto& row : rows_)
        keys.push_back(controls::MakeReportKey(
            column < static_cast<int>(row->texts.size()) ? row->texts[static_cast<size_t>(column)].utf8_string() : std::string()));
    const auto order = controls::StableOrder(keys, ascending, controls::CompareReportKeys);

    // The records move with their ticks; the selection is moved row by row.
    std::vector<char> selected(n, 0);
    for (long r = wxListCtrl::GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); r >= 0;
         r = wxListCtrl::GetNextItem(r, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        if (static_cast<size_t>(r) < n)
            selected[static_cast<size_t>(r)] = 1;
    std::vector<std::unique_ptr<ReportRow>> sorted;
    sorted.reserve(n);
    for (size_t i : order)
        sorted.push_back(std::move(rows_[i]));
    // order must name each old row once, as its record is moved out and leaves a null pointer
    // behind.
    rows_ = std::move(sorted);
    ForgetIndex();
    for (size_t r = 0; r < n; ++r) {
        // Only rows whose state differs are changed. With row 0 of 3 selected and the order 2, 0,
        // 1, the old row 0 is now row 1: row 0 is deselected, row 1 selected and row 2 left alone.
        const bool want = selected[order[r]] != 0;
        if (want != (selected[r] != 0))
            wxListCtrl::SetItemState(static_cast<long>(r), want ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    }
    wxListCtrl::Refresh();
}

void CReportCtrl::Resort()
{
    platform::ui::AssertUiThread();
    // Does nothing before the first sort. Rows added or edited since then are put in place only by
    // this call or another sort.
    if (header_.GetSortColumn() >= 0)
        SortItems(header_.GetSortColumn(), header_.IsSortAscending());
}

void CReportCtrl::OnColumnClick(wxListEvent& event)
{
    const int column = event.GetColumn();
    // The next direction depends on the previous sort column, so it is worked out before SortItems
    // replaces that column. A click outside the columns gives a negative number, which SortItems
    // ignores.
    SortItems(column, controls::NextSortAscending(column, header_.GetSortColumn(), header_.IsSortAscending()));
}

#include "controls/ListCtrlEx.h"

#include <wx/app.h>
#include <wx/textentry.h>

wxIMPLEMENT_DYNAMIC_CLASS(CListCtrlEx, wxListCtrl);

namespace {

wxColour ToColour(uint32_t c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

uint32_t FromColour(const wxColour& c)
{
    return c.IsOk() ? controls::Rgb(c.Red(), c.Green(), c.Blue()) : controls::ColourUnset;
}

std::string Utf8(const wxString& s) { return s.utf8_string(); }

// An editor's text: the value of an edit or combo box, else the window's label.
wxString EditorText(wxWindow* editor)
{
    if (auto* entry = dynamic_cast<wxTextEntry*>(editor))
        return entry->GetValue();
    return editor->GetLabel();
}

void SetEditorText(wxWindow* editor, const wxString& text)
{
    if (auto* entry = dynamic_cast<wxTextEntry*>(editor))
        entry->ChangeValue(text);
    else
        editor->SetLabel(text);
}

} // namespace

CListCtrlEx::CListCtrlEx() = default;

CListCtrlEx::CListCtrlEx(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    Create(parent, id, pos, size, style);
}

CListCtrlEx::~CListCtrlEx()
{
    // The hook record goes before the window: no end request can reach a list being destroyed.
    hook_.Detach();
}

bool CListCtrlEx::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                         const wxValidator& validator, const wxString& name)
{
    style = (style & ~(wxLC_ICON | wxLC_SMALL_ICON | wxLC_LIST)) | wxLC_REPORT | wxLC_VIRTUAL;
    if (!wxListCtrl::Create(parent, id, pos, size, style, validator, name))
        return false;
    Init();
    return true;
}

bool CListCtrlEx::Attach(wxWindow* placeholder)
{
    if (!placeholder || !placeholder->GetParent())
        return false;
    long style = placeholder->GetWindowStyleFlag() & (wxBORDER_MASK | wxLC_HRULES | wxLC_VRULES | wxLC_NO_HEADER);
    if ((style & wxBORDER_MASK) == 0)
        style |= wxBORDER_SUNKEN;
    if (!Create(placeholder->GetParent(), placeholder->GetId(), placeholder->GetPosition(), placeholder->GetSize(),
                style, wxDefaultValidator, placeholder->GetName()))
        return false;
    SetFont(placeholder->GetFont());
    MoveAfterInTabOrder(placeholder);
    placeholder->Destroy();
    return true;
}

void CListCtrlEx::Init()
{
    defaultBackground_ = FromColour(GetBackgroundColour());
    defaultText_ = FromColour(GetForegroundColour());
    Bind(wxEVT_LIST_COL_CLICK, &CListCtrlEx::OnColumnClick, this);
    Bind(wxEVT_CHAR_HOOK, &CListCtrlEx::OnCharHook, this);
    Bind(EVT_END_CELL_EDIT, &CListCtrlEx::OnEndEditRequest, this);
    BindMainWindow();
}

void CListCtrlEx::BindMainWindow()
{
    // The rows are drawn by an inner window of the list (the header by another); a double
    // click on a cell starts its edit.
    for (wxWindow* child : GetChildren())
        child->Bind(wxEVT_LEFT_DCLICK, &CListCtrlEx::OnDoubleClick, this);
}

void CListCtrlEx::Refresh(int count)
{
    SetItemCount(count);
    wxListCtrl::Refresh();
}

// ---- columns

int CListCtrlEx::InsertColumn(int column, const wxString& heading, int format, int width)
{
    const long index = wxListCtrl::InsertColumn(column, heading, format, width);
    if (index < 0)
        return -1;
    model_.InsertColumn(static_cast<int>(index));
    return static_cast<int>(index);
}

bool CListCtrlEx::DeleteColumn(int column)
{
    if (!wxListCtrl::DeleteColumn(column))
        return false;
    model_.DeleteColumn(column);
    return true;
}

bool CListCtrlEx::DeleteAllColumns()
{
    while (GetColumnCount() > 0)
        if (!DeleteColumn(0))
            return false;
    return true;
}

int CListCtrlEx::GetColumnCount() const { return wxListCtrl::GetColumnCount(); }

// ---- rows

int CListCtrlEx::InsertItem(int row, const wxString& text)
{
    const int index = model_.InsertRow(row, Utf8(text));
    if (index < 0)
        return -1;
    if (editRow_ >= index)
        ++editRow_;
    Refresh(model_.RowCount());
    return index;
}

int CListCtrlEx::InsertItem(int row, const wxString& text, int image)
{
    (void)image;   // rows carry no images
    return InsertItem(row, text);
}

bool CListCtrlEx::SetItemText(int row, int column, const wxString& text, int image)
{
    (void)image;
    if (column == 0 && !model_.ValidRow(row))
        return InsertItem(row < 0 ? model_.RowCount() : row, text) >= 0;
    if (!model_.SetText(row, column, Utf8(text)))
        return false;
    RefreshItem(row);
    return true;
}

wxString CListCtrlEx::GetItemText(int row, int column) const { return wxString::FromUTF8(model_.Text(row, column)); }

wxString CListCtrlEx::OnGetItemText(long item, long column) const
{
    return wxString::FromUTF8(model_.Text(static_cast<int>(item), static_cast<int>(column)));
}

wxItemAttr* CListCtrlEx::OnGetItemColumnAttr(long item, long column) const
{
    const auto [bg, fg] = model_.CellColours(static_cast<int>(item), static_cast<int>(column), defaultBackground_, defaultText_);
    if (bg == controls::ColourUnset && fg == controls::ColourUnset)
        return nullptr;
    attr_ = wxItemAttr();
    if (bg != controls::ColourUnset)
        attr_.SetBackgroundColour(ToColour(bg));
    if (fg != controls::ColourUnset)
        attr_.SetTextColour(ToColour(fg));
    return &attr_;
}

bool CListCtrlEx::SetItemData(int row, uintptr_t value)
{
    ItemData* record = model_.EnsureRecord(row);
    if (!record)
        return false;
    record->userValue = value;
    return true;
}

uintptr_t CListCtrlEx::GetItemUserData(int row) const
{
    const ItemData* record = model_.Record(row);
    return record ? record->userValue : 0;
}

CListCtrlEx::ItemData* CListCtrlEx::GetItemRecord(int row) const { return model_.Record(row); }

int CListCtrlEx::FindItemByUserValue(uintptr_t value, int start) const { return model_.FindUserValue(value, start); }

int CListCtrlEx::FindItemByRecord(const ItemData* record) const { return model_.FindRecord(record); }

bool CListCtrlEx::DeleteItem(int row)
{
    if (!model_.DeleteRow(row))
        return false;
    if (editRow_ == row)
        editRow_ = -1;   // the edit in progress, if any, ends without writing
    else if (editRow_ > row)
        --editRow_;
    Refresh(model_.RowCount());
    return true;
}

bool CListCtrlEx::DeleteAllItems()
{
    model_.DeleteAllRows();
    editRow_ = -1;
    Refresh(0);
    return true;
}

void CListCtrlEx::DeleteSelectedItems()
{
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row >= 0;
         row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        SetItemState(row, 0, wxLIST_STATE_SELECTED);
        DeleteItem(static_cast<int>(row));
    }
}

bool CListCtrlEx::ResetContent()
{
    const bool rows = DeleteAllItems();
    return DeleteAllColumns() && rows;
}

void CListCtrlEx::FreeAllItemRecords() { model_.FreeAllRecords(); }
void CListCtrlEx::FreeItemRecord(int row) { model_.FreeRecord(row); }
void CListCtrlEx::FreeAllColumnRecords() { model_.FreeAllColumnRecords(); }
void CListCtrlEx::FreeColumnRecord(int column) { model_.FreeColumnRecord(column); }

// ---- editors, read-only, colours

void CListCtrlEx::SetDefaultEditor(EditInitCallback init, EditEndCallback end, wxWindow* editor)
{
    EditorInfo& d = model_.DefaultEditor();
    d.init = init;
    d.end = end;
    d.editor = editor;
}

CListCtrlEx::ColumnInfo* CListCtrlEx::SetColumnEditor(int column, EditInitCallback init, EditEndCallback end,
                                                      wxWindow* editor)
{
    ColumnInfo* c = model_.EnsureColumnRecord(column);
    c->editor.init = init;
    c->editor.end = end;
    c->editor.editor = editor;
    return c;
}

void CListCtrlEx::SetRowEditor(int row, EditInitCallback init, EditEndCallback end, wxWindow* editor)
{
    if (ItemData* r = model_.EnsureRecord(row)) {
        r->editor.init = init;
        r->editor.end = end;
        r->editor.editor = editor;
    }
}

void CListCtrlEx::SetCellEditor(int row, int column, EditInitCallback init, EditEndCallback end, wxWindow* editor)
{
    if (CellInfo* c = model_.EnsureCellRecord(row, column)) {
        c->editor.init = init;
        c->editor.end = end;
        c->editor.editor = editor;
    }
}

void CListCtrlEx::SetColumnReadOnly(int column, bool readOnly)
{
    if (column >= 0 && column < GetColumnCount())
        model_.EnsureColumnRecord(column)->editor.readOnly = readOnly ? 1 : 0;
}

void CListCtrlEx::SetRowReadOnly(int row, bool readOnly)
{
    if (ItemData* r = model_.EnsureRecord(row))
        r->editor.readOnly = readOnly ? 1 : 0;
}

void CListCtrlEx::SetCellReadOnly(int row, int column, bool readOnly)
{
    if (CellInfo* c = model_.EnsureCellRecord(row, column))
        c->editor.readOnly = readOnly ? 1 : 0;
}

bool CListCtrlEx::IsColumnReadOnly(int column) const { return model_.IsColumnReadOnly(column); }
bool CListCtrlEx::IsRowReadOnly(int row) const { return model_.IsRowReadOnly(row); }
bool CListCtrlEx::IsCellReadOnly(int row, int column) const { return model_.IsCellReadOnly(row, column); }

void CListCtrlEx::SetColumnColors(int column, uint32_t background, uint32_t text)
{
    if (column < 0 || column >= GetColumnCount())
        return;
    ColumnInfo* c = model_.EnsureColumnRecord(column);
    c->background = background;
    c->text = text;
    wxListCtrl::Refresh();
}

bool CListCtrlEx::SetRowColors(int row, uint32_t background, uint32_t text)
{
    ItemData* r = model_.EnsureRecord(row);
    if (!r)
        return false;
    r->background = background;
    r->text = text;
    RefreshItem(row);
    return true;
}

void CListCtrlEx::SetCellColors(int row, int column, uint32_t background, uint32_t text)
{
    if (CellInfo* c = model_.EnsureCellRecord(row, column)) {
        c->background = background;
        c->text = text;
        RefreshItem(row);
    }
}

void CListCtrlEx::SetDefaultColors(uint32_t background, uint32_t text)
{
    defaultBackground_ = background;
    defaultText_ = text;
    wxListCtrl::Refresh();
}

bool CListCtrlEx::SetCellData(int row, int column, uintptr_t value)
{
    CellInfo* c = model_.EnsureCellRecord(row, column);
    if (!c)
        return false;
    c->data = value;
    return true;
}

uintptr_t CListCtrlEx::GetCellData(int row, int column) const
{
    const CellInfo* c = model_.CellRecord(row, column);
    return c ? c->data : 0;
}

// ---- sorting

void CListCtrlEx::SetColumnSort(int column, int mode, int type) { model_.SetColumnSort(column, mode, type, nullptr); }

void CListCtrlEx::SetColumnSort(int column, int mode, ListCompareFunc compare) { model_.SetColumnSort(column, mode, 0, compare); }

bool CListCtrlEx::SortByColumn(int column, bool toggle)
{
    const int previous = model_.SortColumn();
    bool ascending = true;
    if (!model_.PrepareSort(column, toggle, ascending))
        return false;
    if (previous >= 0 && previous != column && previous < GetColumnCount())
        RemoveSortIndicator();
    const ColumnInfo* c = model_.ColumnRecord(column);
    // Keep the edited row known by its record across the reordering.
    const ItemData* editRecord = model_.ValidRow(editRow_) ? model_.EnsureRecord(editRow_) : nullptr;
    model_.SortRows(column, ascending ? 1 : -1, c ? c->compare : nullptr, column);
    if (editRecord)
        editRow_ = model_.FindRecord(editRecord);
    ShowSortIndicator(column, ascending);
    wxListCtrl::Refresh();
    return true;
}

bool CListCtrlEx::SortItems(ListCompareFunc compare, intptr_t data)
{
    const ItemData* editRecord = model_.ValidRow(editRow_) ? model_.EnsureRecord(editRow_) : nullptr;
    const ColumnInfo* c = model_.ColumnRecord(model_.SortColumn());
    int direction = 1;
    if (c && (c->sortMode & (controls::SortAscending | controls::SortDescending | controls::SortToggle)))
        direction = (c->sortMode & controls::SortAscending) ? 1 : -1;
    model_.SortRows(model_.SortColumn(), direction, compare, data);
    if (editRecord)
        editRow_ = model_.FindRecord(editRecord);
    wxListCtrl::Refresh();
    return true;
}

void CListCtrlEx::OnColumnClick(wxListEvent& event) { SortByColumn(event.GetColumn(), true); }

// ---- editing

bool CListCtrlEx::GetCellEditRect(int row, int column, wxRect* out)
{
    const bool visible = EnsureVisible(row);
    wxRect cell;
    if (!GetSubItemRect(row, column, cell, wxLIST_RECT_LABEL))
        return false;
    const wxSize client = GetClientSize();
    if (cell.GetRight() + 1 > client.x)
        ScrollList(cell.width > client.x ? cell.x : cell.GetRight() + 1 - client.x, 0);
    if (cell.x < 0)
        ScrollList(cell.x, 0);
    if (out) {
        GetSubItemRect(row, column, cell, wxLIST_RECT_LABEL);
        if (cell.GetRight() + 1 > client.x - 4)
            cell.SetRight(client.x - 4 - 1);
        *out = cell;
    }
    return visible;
}

wxWindow* CListCtrlEx::GetActiveEditorWindow() const { return activeEditor_ ? activeEditor_->editor : nullptr; }

bool CListCtrlEx::StartCellEdit(int row, int column)
{
    const ItemData* remembered = model_.ValidRow(row) ? model_.EnsureRecord(row) : nullptr;
    EndCellEdit(true);
    if (remembered)
        row = model_.FindRecord(remembered);
    if (!model_.ValidCell(row, column) || column >= GetColumnCount())
        return false;
    EditorInfo* choice = model_.ChooseEditor(row, column);
    if (!choice) {
        activeEditor_ = nullptr;
        return false;
    }
    wxRect rect;
    GetCellEditRect(row, column, &rect);
    activeEditor_ = choice;
    editRow_ = tabRow_ = row;
    editColumn_ = tabColumn_ = column;

    wxString text = GetItemText(row, column);
    if (choice->init)
        choice->init(&choice->editor, row, column, &text, GetItemUserData(row), this, 1);
    wxWindow* editor = choice->editor;
    if (!editor) {
        activeEditor_ = nullptr;
        return false;
    }
    SelectItem(-1, false);
    if (!choice->init)
        SetEditorText(editor, text);
    if (editor->GetParent() != this)
        editor->Reparent(this);
    editor->SetSize(rect);
    editor->Show();
    editor->Raise();
    editor->SetFocus();
    hook_.Attach(editor, this, nullptr);
    return true;
}

void CListCtrlEx::EndCellEdit(bool accept)
{
    std::unique_lock<std::recursive_mutex> lock(editLock_);
    if (!hook_.Detach() || !activeEditor_ || !activeEditor_->editor)
        return;
    EditorInfo* record = activeEditor_;
    record->editor->Hide();
    wxString text;
    uintptr_t user = 0;
    int result = accept ? 1 : 0;
    if (model_.ValidRow(editRow_)) {
        text = GetItemText(editRow_, editColumn_);
        user = GetItemUserData(editRow_);
    } else {
        result = 0;
    }
    if (record->end)
        result = record->end(&record->editor, editRow_, editColumn_, &text, user, this, result);
    else if (record->editor)
        text = EditorText(record->editor);
    if (result != 0 && model_.ValidRow(editRow_))
        model_.SetText(editRow_, editColumn_, Utf8(text));
    if (model_.ValidRow(editRow_))
        RefreshItem(editRow_);
    if (result == -1)
        SortByColumn(editColumn_, false);
    activeEditor_ = nullptr;
    // Keep the keyboard in the list once its editor has gone.
    if (wxWindow* focus = FindFocus(); !focus || focus == record->editor)
        SetFocus();
}

void CListCtrlEx::OnEndEditRequest(wxCommandEvent& event) { EndCellEdit(event.GetInt() != 0); }

void CListCtrlEx::OnDoubleClick(wxMouseEvent& event)
{
    wxWindow* main = static_cast<wxWindow*>(event.GetEventObject());
    const wxPoint pos = ScreenToClient(main->ClientToScreen(event.GetPosition()));
    // The cell from the rows' and cells' rectangles (in this list's client coordinates).
    long row = -1;
    for (long r = GetTopItem(); r >= 0 && r < model_.RowCount() && row < 0; ++r) {
        wxRect rect;
        if (!GetItemRect(r, rect) || rect.y > pos.y)
            break;
        if (rect.Contains(pos))
            row = r;
    }
    long column = -1;
    for (int c = 0; row >= 0 && c < GetColumnCount(); ++c) {
        wxRect rect;
        if (GetSubItemRect(row, c, rect) && pos.x >= rect.x && pos.x < rect.x + rect.width)
            column = c;
    }
    if (row < 0 || column < 0 || !StartCellEdit(static_cast<int>(row), static_cast<int>(column)))
        event.Skip();
}

void CListCtrlEx::SelectItem(int row, bool select)
{
    if (row == -1) {
        for (int r = 0; r < model_.RowCount(); ++r)
            if (select || (GetItemState(r, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED))
                SetItemState(r, select ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
        return;
    }
    if (model_.ValidRow(row))
        SetItemState(row, select ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
}

bool CListCtrlEx::TabWalk(bool backward)
{
    if (!backward && model_.RowCount() == 0 && OnAppendRow())
        tabColumn_ = 0;
    controls::GridCell position{tabRow_, tabColumn_};
    const auto started = model_.TabWalk(position, backward, [this](controls::GridCell cell) {
        return StartCellEdit(cell.row, cell.column);
    });
    if (!started) {
        tabRow_ = position.row;
        tabColumn_ = position.column;
    }
    return started.has_value();
}

void CListCtrlEx::OnCharHook(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    if (key == WXK_TAB && !event.ControlDown()) {
        const bool backward = event.ShiftDown();
        wxWindow* from = wxDynamicCast(event.GetEventObject(), wxWindow);
        if (activeEditor_ && activeEditor_->editor && from &&
            (from == activeEditor_->editor || from->GetParent() == activeEditor_->editor)) {
            // From the editor: walk once the key's own handling is over.
            CallAfter([this, backward] { TabWalk(backward); });
            return;
        }
        if (TabWalk(backward))
            return;
        event.Skip();
        return;
    }
    if (key == WXK_DELETE && deleteKeyEnabled_ && !activeEditor_) {
        DeleteSelectedItems();
        return;
    }
    event.Skip();
}

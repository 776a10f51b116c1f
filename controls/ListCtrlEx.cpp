/*
 * Shows a list of rows and columns on a wxGrid whose cell texts and colours are read from a model
 * through a small table adapter, and lays ordinary windows over cells to edit them. A change goes
 * to the model first, then Reload brings the grid's row and column counts into line, or a refresh
 * repaints. An edit starts from a double click, a Tab walk or a direct call; StartCellEdit picks
 * and places the window, and EndCellEdit takes the text back. Create or Attach has to run before
 * the list is used, because both lead to Init. Row numbers kept during an edit are corrected
 * whenever rows are inserted, deleted or sorted.
 */
#include "controls/ListCtrlEx.h"

#include <wx/app.h>
#include <wx/textentry.h>

#include "platform/ui/UiThreadCheck.h"

wxIMPLEMENT_DYNAMIC_CLASS(CListCtrlEx, wxGrid);

namespace {

// Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
wxColour ToColour(uint32_t c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// An invalid wxColour becomes ColourUnset, the value for which GetAttr leaves the grid's own
// colour in place.
uint32_t FromColour(const wxColour& c)
{
    return c.IsOk() ? controls::Rgb(c.Red(), c.Green(), c.Blue()) : controls::ColourUnset;
}

// The model holds UTF-8 while the list's interface uses wxString, so texts are converted here on
// the way in and with FromUTF8 on the way out.
std::string Utf8(const wxString& s) { return s.utf8_string(); }

// An editor's text: the value of an edit or combo box, else the window's label.
wxString EditorText(wxWindow* editor)
{
    // wxTextEntry is not a wxWindow but a second base of the text controls, so the dynamic_cast
    // has to go across from one base to the other.
    if (auto* entry = dynamic_cast<wxTextEntry*>(editor))
        return entry->GetValue();
    return editor->GetLabel();
}

void SetEditorText(wxWindow* editor, const wxString& text)
{
    // ChangeValue, unlike SetValue, sends no text event, so filling the editor does not look like
    // typing by the user.
    if (auto* entry = dynamic_cast<wxTextEntry*>(editor))
        entry->ChangeValue(text);
    else
        editor->SetLabel(text);
}

} // namespace

// The grid's table over the model: texts, column headings and the colours of every cell.
class CListCtrlEx::Table : public wxGridTableBase {
public:
    // Keeps a reference to the list and no data of its own, so the grid sees a change in the model
    // as soon as it asks again.
    explicit Table(CListCtrlEx& list) : list_(list) {}
    int GetNumberRows() override { return list_.model_.RowCount(); }
    int GetNumberCols() override { return list_.model_.ColumnCount(); }
    wxString GetValue(int row, int col) override { return wxString::FromUTF8(list_.model_.Text(row, col)); }
    void SetValue(int row, int col, const wxString& value) override { list_.model_.SetText(row, col, Utf8(value)); }
    bool IsEmptyCell(int row, int col) override { return list_.model_.Text(row, col).empty(); }
    wxString GetColLabelValue(int col) override
    {
        // A column without a heading entry gets an empty label instead of a read past the end of
        // headings_.
        return col >= 0 && col < static_cast<int>(list_.headings_.size()) ? list_.headings_[static_cast<size_t>(col)]
                                                                            : wxString();
    }
    bool CanHaveAttributes() override { return true; }
    // Builds a fresh attribute on request from the model's colours and the column's alignment. The
    // attribute kind is ignored, as there is one answer per cell. The returned object carries one
    // reference, which passes to the grid, so it must not be kept or released here.
    wxGridCellAttr* GetAttr(int row, int col, wxGridCellAttr::wxAttrKind) override
    {
        auto* attr = new wxGridCellAttr;
        // The list's default colours go in as arguments and the model settles the final pair. A
        // part that comes back as ColourUnset is not put on the attribute, so the grid's default
        // applies to it.
        const auto [bg, fg] = list_.model_.CellColours(row, col, list_.defaultBackground_, list_.defaultText_);
        if (bg != controls::ColourUnset)
            attr->SetBackgroundColour(ToColour(bg));
        if (fg != controls::ColourUnset)
            attr->SetTextColour(ToColour(fg));
        const int align = col >= 0 && col < static_cast<int>(list_.alignments_.size())
                              ? list_.alignments_[static_cast<size_t>(col)]
                              : wxLIST_FORMAT_LEFT;
        attr->SetAlignment(align == wxLIST_FORMAT_CENTRE ? wxALIGN_CENTRE : (align == wxLIST_FORMAT_RIGHT ? wxALIGN_RIGHT : wxALIGN_LEFT),
                           wxALIGN_CENTRE);
        // A text wider than its column stays inside it and ends in an ellipsis, as in a list
        // view; it never runs on into the cell beside it, empty or not.
        attr->SetFitMode(wxGridFitMode::Ellipsize(wxELLIPSIZE_END));
        attr->SetReadOnly(true);   // the grid's own editors never open
        return attr;
    }

private:
    CListCtrlEx& list_;
};

// The dynamic class macro needs a constructor without arguments. A list made this way has no
// window and no table until Create or Attach succeeds.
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
                         const wxString& name)
{
    platform::ui::AssertUiThread();
    // wxWANTS_CHARS asks for keys such as Tab that a dialog would otherwise use for moving between
    // controls. Init follows because its calls need an existing grid window.
    if (!wxGrid::Create(parent, id, pos, size, style | wxWANTS_CHARS, name))
        return false;
    Init();
    return true;
}

bool CListCtrlEx::Attach(wxWindow* placeholder)
{
    platform::ui::AssertUiThread();
    if (!placeholder || !placeholder->GetParent())
        return false;
    // The border bits are the part of the style that means the same for both controls; other bits
    // belong to the placeholder's own class. With no border bits set, the sunken border is used.
    long style = placeholder->GetWindowStyleFlag() & wxBORDER_MASK;
    if (style == 0)
        style = wxBORDER_SUNKEN;
    // On failure the placeholder is left in place, since it is destroyed only at the very end.
    if (!Create(placeholder->GetParent(), placeholder->GetId(), placeholder->GetPosition(), placeholder->GetSize(),
                style, placeholder->GetName()))
        return false;
    SetFont(placeholder->GetFont());
    SetLabelFont(placeholder->GetFont());
    // Needs the placeholder still alive as a sibling, so this comes before Destroy.
    MoveAfterInTabOrder(placeholder);
    placeholder->Destroy();
    return true;
}

// Sets up the table, look and event handlers once per window, after wxGrid::Create has succeeded.
void CListCtrlEx::Init()
{
    table_ = new Table(*this);
    // Passing true makes the grid own the table and delete it; table_ is just a pointer for the
    // messages in Reload. Whole rows are selected, which is why testing column 0 is enough to tell
    // whether a row is selected.
    SetTable(table_, true, wxGridSelectRows);
    SetRowLabelSize(0);
    // The header follows the font: a character height of 16 gives 26 pixels here, and 24 for the
    // rows set below.
    SetColLabelSize(GetCharHeight() + 10);
    SetColLabelAlignment(wxALIGN_LEFT, wxALIGN_CENTRE);
    // The grid's built-in editing is switched off because StartCellEdit shows its own windows over
    // the cells.
    EnableEditing(false);
    EnableDragRowSize(false);
    DisableCellEditControl();
    SetCellHighlightPenWidth(0);
    SetCellHighlightROPenWidth(0);
    SetTabBehaviour(Tab_Leave);
    SetDefaultRowSize(GetCharHeight() + 8, true);
    SetDefaultCellBackgroundColour(GetDefaultCellBackgroundColour());
    // Remembers the grid's starting colours as the list's defaults, to be replaced by
    // SetDefaultColors.
    defaultBackground_ = FromColour(GetDefaultCellBackgroundColour());
    defaultText_ = FromColour(GetDefaultCellTextColour());
    Bind(wxEVT_GRID_LABEL_LEFT_CLICK, &CListCtrlEx::OnLabelClick, this);
    Bind(wxEVT_GRID_CELL_LEFT_DCLICK, &CListCtrlEx::OnDoubleClick, this);
    // The hook event is sent before normal key handling and travels up from the focused window, so
    // keys pressed in an editor inside the grid arrive here too.
    Bind(wxEVT_CHAR_HOOK, &CListCtrlEx::OnCharHook, this);
    Bind(EVT_END_CELL_EDIT, &CListCtrlEx::OnEndEditRequest, this);
    // An editor window that is destroyed (it sits inside this list while it edits) is
    // forgotten by every record, so no later edit shows a window that is gone.
    Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
        // Destroy events also travel up from child windows, so the list's own destruction is
        // filtered out. The active record is compared before ForgetEditor runs, while it still
        // names the window.
        wxWindow* gone = event.GetWindow();
        if (gone && gone != this && !IsBeingDeleted()) {
            if (activeEditor_ && activeEditor_->editor == gone)
                activeEditor_ = nullptr;
            model_.ForgetEditor(gone);
        }
        event.Skip();
    });
}

// Compares the grid's cached row and column counts with the model's and sends the difference as
// table messages. It has to run after the model changes, because the grid does not notice new
// counts by itself. Rows and columns are added or dropped at the end, so column widths do not
// follow an insertion in the middle; InsertColumn and DeleteColumn restore them.
void CListCtrlEx::Reload()
{
    // The table answers from the model; the grid takes the new shape from it.
    const int rows = GetNumberRows(), cols = GetNumberCols();
    const int wantRows = model_.RowCount(), wantCols = model_.ColumnCount();
    // Grows or shrinks one dimension at its end with the table's append/delete message.
    auto resize = [this](int have, int want, int appended, int deleted) {
        if (want > have) {
            wxGridTableMessage m(table_, appended, want - have);
            ProcessTableMessage(m);
        } else if (want < have) {
            // Position first, then count: going from 5 rows to 3 deletes 2 starting at row 3.
            wxGridTableMessage m(table_, deleted, want, have - want);
            ProcessTableMessage(m);
        }
    };
    // The batch holds back repainting until both dimensions agree with the model.
    BeginBatch();
    resize(rows, wantRows, wxGRIDTABLE_NOTIFY_ROWS_APPENDED, wxGRIDTABLE_NOTIFY_ROWS_DELETED);
    resize(cols, wantCols, wxGRIDTABLE_NOTIFY_COLS_APPENDED, wxGRIDTABLE_NOTIFY_COLS_DELETED);
    EndBatch();
    // Needed even when the counts match, since the contents may have changed.
    ForceRefresh();
}

// Looks for the active editor record by address in the given row, its cells and the given column.
// On a match it copies the record to orphanEditor_ and points activeEditor_ there, so EndCellEdit
// can still hide the window and call its end callback after the original is freed. Must be called
// while the records still exist; either argument may be null.
void CListCtrlEx::KeepActiveEditor(const ItemData* row, const ColumnInfo* column)
{
    // A record already moved to orphanEditor_ does not depend on the model, so there is nothing
    // more to save.
    if (!activeEditor_ || activeEditor_ == &orphanEditor_)
        return;
    bool held = column && activeEditor_ == &column->editor;
    if (row) {
        held = held || activeEditor_ == &row->editor;
        for (const auto& cell : row->cells)
            held = held || activeEditor_ == &cell->editor;
    }
    if (held) {
        orphanEditor_ = *activeEditor_;
        activeEditor_ = &orphanEditor_;
    }
}

void CListCtrlEx::SetColumnWidth(int column, int width)
{
    platform::ui::AssertUiThread();
    SetColSize(column, width);
}

void CListCtrlEx::SetGridLines(bool on)
{
    platform::ui::AssertUiThread();
    EnableGridLines(on);
}

void CListCtrlEx::SetRowHeight(int pixels)
{
    platform::ui::AssertUiThread();
    // The true argument resizes existing rows as well, not just those added later.
    SetDefaultRowSize(pixels, true);
    ForceRefresh();
}

// ---- columns

int CListCtrlEx::InsertColumn(int column, const wxString& heading, int format, int width)
{
    platform::ui::AssertUiThread();
    // The model decides the real position, so the index it returns, not the requested one, is used
    // for the lists below.
    const int index = model_.InsertColumn(column);
    if (index < 0)
        return -1;
    // Widths of the columns from here on move one place right with their columns.
    std::vector<int> widths;
    // Read before Reload, while the grid still has its old columns.
    for (int c = 0; c < GetNumberCols(); ++c)
        widths.push_back(GetColSize(c));
    headings_.insert(headings_.begin() + index, heading);
    alignments_.insert(alignments_.begin() + index, format);
    // A negative width means 80 pixels. With widths 50 and 60, inserting at 1 with width -1 gives
    // 50, 80, 60; Reload adds a column at the end and the loop after it sets the three in order.
    widths.insert(widths.begin() + index, width < 0 ? 80 : width);
    Reload();
    for (int c = 0; c < static_cast<int>(widths.size()) && c < GetNumberCols(); ++c)
        SetColSize(c, widths[static_cast<size_t>(c)]);
    return index;
}

bool CListCtrlEx::DeleteColumn(int column)
{
    platform::ui::AssertUiThread();
    // Checked first because the erase calls below need a valid position.
    if (!model_.ValidColumn(column))
        return false;
    std::vector<int> widths;
    for (int c = 0; c < GetNumberCols(); ++c)
        widths.push_back(GetColSize(c));
    model_.DeleteColumn(column);
    // Headings, alignments and widths run parallel to the model's columns, so the same index is
    // removed from each before the grid is updated.
    headings_.erase(headings_.begin() + column);
    alignments_.erase(alignments_.begin() + column);
    widths.erase(widths.begin() + column);
    Reload();
    for (int c = 0; c < static_cast<int>(widths.size()) && c < GetNumberCols(); ++c)
        SetColSize(c, widths[static_cast<size_t>(c)]);
    return true;
}

bool CListCtrlEx::DeleteAllColumns()
{
    platform::ui::AssertUiThread();
    // Column 0 is deleted repeatedly as the rest move down. A failed deletion leaves the loop,
    // which would otherwise not end.
    while (GetColumnCount() > 0)
        if (!DeleteColumn(0))
            return false;
    return true;
}

int CListCtrlEx::GetColumnCount() const { return model_.ColumnCount(); }

// ---- rows

int CListCtrlEx::InsertItem(int row, const wxString& text)
{
    platform::ui::AssertUiThread();
    const int index = model_.InsertRow(row, Utf8(text));
    if (index < 0)
        return -1;
    // A row inserted at or above the edited one pushes it down: while row 3 is edited, inserting
    // at 3 makes it 4, and inserting at 4 changes nothing. With no edited row, -1 stays as it is
    // because index is not negative.
    if (editRow_ >= index)
        ++editRow_;
    Reload();
    return index;
}

int CListCtrlEx::InsertItem(int row, const wxString& text, int image)
{
    platform::ui::AssertUiThread();
    (void)image;   // rows carry no images
    return InsertItem(row, text);
}

bool CListCtrlEx::SetItemText(int row, int column, const wxString& text, int image)
{
    platform::ui::AssertUiThread();
    (void)image;
    // For column 0 a row that does not exist is inserted, while an existing row just has its text
    // replaced. A negative row appends: with 4 rows, -1 becomes row 4.
    if (column == 0 && !model_.ValidRow(row))
        return InsertItem(row < 0 ? model_.RowCount() : row, text) >= 0;
    if (!model_.SetText(row, column, Utf8(text)))
        return false;
    // The shape of the grid is unchanged, so repainting one cell is enough.
    RefreshBlock(row, column, row, column);
    return true;
}

wxString CListCtrlEx::GetItemText(int row, int column) const { return wxString::FromUTF8(model_.Text(row, column)); }

bool CListCtrlEx::SetItemData(int row, uintptr_t value)
{
    platform::ui::AssertUiThread();
    // Asks the model to provide a record if the row has none yet; null means the value cannot be
    // stored.
    ItemData* record = model_.EnsureRecord(row);
    if (!record)
        return false;
    record->userValue = value;
    return true;
}

uintptr_t CListCtrlEx::GetItemUserData(int row) const
{
    // Reading creates no record, so 0 means either that none exists or that 0 was stored.
    const ItemData* record = model_.Record(row);
    return record ? record->userValue : 0;
}

CListCtrlEx::ItemData* CListCtrlEx::GetItemRecord(int row) const { return model_.Record(row); }

int CListCtrlEx::FindItemByUserValue(uintptr_t value, int start) const { return model_.FindUserValue(value, start); }

int CListCtrlEx::FindItemByRecord(const ItemData* record) const { return model_.FindRecord(record); }

bool CListCtrlEx::DeleteItem(int row)
{
    platform::ui::AssertUiThread();
    // Has to come before the deletion, which takes the record it looks at.
    KeepActiveEditor(model_.Record(row), nullptr);
    if (!model_.DeleteRow(row))
        return false;
    // Keeps editRow_ on the same row: deleting row 2 while row 5 is edited makes it 4. If the
    // edited row itself goes, -1 makes EndCellEdit fail its row check and discard the text.
    if (editRow_ == row)
        editRow_ = -1;   // the edit in progress, if any, ends without writing
    else if (editRow_ > row)
        --editRow_;
    Reload();
    return true;
}

bool CListCtrlEx::DeleteAllItems()
{
    platform::ui::AssertUiThread();
    // Any of the rows may hold the active editor record, so each is checked before they are
    // removed together.
    for (int r = 0; r < model_.RowCount(); ++r)
        KeepActiveEditor(model_.Record(r), nullptr);
    model_.DeleteAllRows();
    editRow_ = -1;
    Reload();
    return true;
}

void CListCtrlEx::DeleteSelectedItems()
{
    platform::ui::AssertUiThread();
    // Goes from the bottom up so that rows still to be tested keep their numbers: with rows 1 and
    // 3 selected, deleting 3 first leaves 1 where it was.
    for (int row = model_.RowCount() - 1; row >= 0; --row)
        if (IsInSelection(row, 0))
            DeleteItem(row);
    // The grid's selection goes by row number, so marks left over could now lie on rows that moved
    // up.
    ClearSelection();
}

bool CListCtrlEx::ResetContent()
{
    platform::ui::AssertUiThread();
    const bool rows = DeleteAllItems();
    // DeleteAllColumns stands first in the expression so that it runs whatever the row result was.
    return DeleteAllColumns() && rows;
}

void CListCtrlEx::FreeAllItemRecords()
{
    platform::ui::AssertUiThread();
    for (int r = 0; r < model_.RowCount(); ++r)
        KeepActiveEditor(model_.Record(r), nullptr);
    model_.FreeAllRecords();
}

void CListCtrlEx::FreeItemRecord(int row)
{
    platform::ui::AssertUiThread();
    KeepActiveEditor(model_.Record(row), nullptr);
    model_.FreeRecord(row);
}

void CListCtrlEx::FreeAllColumnRecords()
{
    platform::ui::AssertUiThread();
    // Column counterpart of the row loops: the active editor may belong to a column record about
    // to be freed.
    for (int c = 0; c < model_.ColumnCount(); ++c)
        KeepActiveEditor(nullptr, model_.ColumnRecord(c));
    model_.FreeAllColumnRecords();
}

void CListCtrlEx::FreeColumnRecord(int column)
{
    platform::ui::AssertUiThread();
    KeepActiveEditor(nullptr, model_.ColumnRecord(column));
    model_.FreeColumnRecord(column);
}

// ---- editors, read-only, colours

void CListCtrlEx::SetDefaultEditor(EditInitCallback init, EditEndCallback end, wxWindow* editor)
{
    platform::ui::AssertUiThread();
    EditorInfo& d = model_.DefaultEditor();
    d.init = init;
    d.end = end;
    d.editor = editor;
}

void CListCtrlEx::SetDefaultEditor(wxWindow* editor)
{
    platform::ui::AssertUiThread();
    // Without callbacks the list does the work itself: StartCellEdit puts the cell's text into the
    // window and EndCellEdit reads it back. The window-only overloads for columns, rows and cells
    // work the same way.
    SetDefaultEditor(nullptr, nullptr, editor);
}

// Returns the column's record so that the caller can set further fields on it.
CListCtrlEx::ColumnInfo* CListCtrlEx::SetColumnEditor(int column, EditInitCallback init, EditEndCallback end,
                                                      wxWindow* editor)
{
    platform::ui::AssertUiThread();
    ColumnInfo* c = model_.EnsureColumnRecord(column);
    c->editor.init = init;
    c->editor.end = end;
    c->editor.editor = editor;
    return c;
}

CListCtrlEx::ColumnInfo* CListCtrlEx::SetColumnEditor(int column, wxWindow* editor)
{
    platform::ui::AssertUiThread();
    return SetColumnEditor(column, nullptr, nullptr, editor);
}

void CListCtrlEx::SetRowEditor(int row, EditInitCallback init, EditEndCallback end, wxWindow* editor)
{
    platform::ui::AssertUiThread();
    // If the model gives no record for the row, the call does nothing and reports nothing.
    if (ItemData* r = model_.EnsureRecord(row)) {
        r->editor.init = init;
        r->editor.end = end;
        r->editor.editor = editor;
    }
}

void CListCtrlEx::SetRowEditor(int row, wxWindow* editor)
{
    platform::ui::AssertUiThread();
    SetRowEditor(row, nullptr, nullptr, editor);
}

void CListCtrlEx::SetCellEditor(int row, int column, EditInitCallback init, EditEndCallback end, wxWindow* editor)
{
    platform::ui::AssertUiThread();
    if (CellInfo* c = model_.EnsureCellRecord(row, column)) {
        c->editor.init = init;
        c->editor.end = end;
        c->editor.editor = editor;
    }
}

void CListCtrlEx::SetCellEditor(int row, int column, wxWindow* editor)
{
    platform::ui::AssertUiThread();
    SetCellEditor(row, column, nullptr, nullptr, editor);
}

void CListCtrlEx::SetColumnReadOnly(int column, bool readOnly)
{
    platform::ui::AssertUiThread();
    // The range is tested here because the record is used directly, without a null check.
    if (column >= 0 && column < GetColumnCount())
        model_.EnsureColumnRecord(column)->editor.readOnly = readOnly ? 1 : 0;
}

void CListCtrlEx::SetRowReadOnly(int row, bool readOnly)
{
    platform::ui::AssertUiThread();
    if (ItemData* r = model_.EnsureRecord(row))
        r->editor.readOnly = readOnly ? 1 : 0;
}

void CListCtrlEx::SetCellReadOnly(int row, int column, bool readOnly)
{
    platform::ui::AssertUiThread();
    if (CellInfo* c = model_.EnsureCellRecord(row, column))
        c->editor.readOnly = readOnly ? 1 : 0;
}

bool CListCtrlEx::IsColumnReadOnly(int column) const { return model_.IsColumnReadOnly(column); }
bool CListCtrlEx::IsRowReadOnly(int row) const { return model_.IsRowReadOnly(row); }
bool CListCtrlEx::IsCellReadOnly(int row, int column) const { return model_.IsCellReadOnly(row, column); }

void CListCtrlEx::SetColumnColors(int column, uint32_t background, uint32_t text)
{
    platform::ui::AssertUiThread();
    if (column < 0 || column >= GetColumnCount())
        return;
    ColumnInfo* c = model_.EnsureColumnRecord(column);
    c->background = background;
    c->text = text;
    // Colours reach the screen through the table's GetAttr, and one column setting can affect many
    // rows, so the whole grid is repainted.
    ForceRefresh();
}

bool CListCtrlEx::SetRowColors(int row, uint32_t background, uint32_t text)
{
    platform::ui::AssertUiThread();
    ItemData* r = model_.EnsureRecord(row);
    if (!r)
        return false;
    r->background = background;
    r->text = text;
    ForceRefresh();
    return true;
}

void CListCtrlEx::SetCellColors(int row, int column, uint32_t background, uint32_t text)
{
    platform::ui::AssertUiThread();
    if (CellInfo* c = model_.EnsureCellRecord(row, column)) {
        c->background = background;
        c->text = text;
        ForceRefresh();
    }
}

void CListCtrlEx::SetDefaultColors(uint32_t background, uint32_t text)
{
    platform::ui::AssertUiThread();
    defaultBackground_ = background;
    defaultText_ = text;
    ForceRefresh();
}

bool CListCtrlEx::SetCellData(int row, int column, uintptr_t value)
{
    platform::ui::AssertUiThread();
    CellInfo* c = model_.EnsureCellRecord(row, column);
    if (!c)
        return false;
    c->data = value;
    return true;
}

uintptr_t CListCtrlEx::GetCellData(int row, int column) const
{
    // As with row values, 0 is returned both for a missing record and for a stored 0.
    const CellInfo* c = model_.CellRecord(row, column);
    return c ? c->data : 0;
}

// ---- sorting

void CListCtrlEx::SetColumnSort(int column, int mode, int type)
{
    platform::ui::AssertUiThread();
    model_.SetColumnSort(column, mode, type, nullptr);
}

void CListCtrlEx::SetColumnSort(int column, int mode, ListCompareFunc compare)
{
    platform::ui::AssertUiThread();
    // The type is given as 0 when the caller brings a comparison function; the other overload
    // passes a type and no function.
    model_.SetColumnSort(column, mode, 0, compare);
}

// PrepareSort decides whether the column can be sorted and sets the direction; on refusal the rows
// and the header arrow stay untouched. EnsureRecord is used for the edited row because a row
// without a record could not be found again afterwards.
bool CListCtrlEx::SortByColumn(int column, bool toggle)
{
    platform::ui::AssertUiThread();
    const int previous = model_.SortColumn();
    bool ascending = true;
    if (!model_.PrepareSort(column, toggle, ascending))
        return false;
    (void)previous;
    const ColumnInfo* c = model_.ColumnRecord(column);
    // Keep the edited row known by its record across the reordering.
    const ItemData* editRecord = model_.ValidRow(editRow_) ? model_.EnsureRecord(editRow_) : nullptr;
    // The direction is 1 or -1, and the column number also goes to the comparison function as its
    // data argument.
    model_.SortRows(column, ascending ? 1 : -1, c ? c->compare : nullptr, column);
    if (editRecord)
        editRow_ = model_.FindRecord(editRecord);
    SetSortingColumn(column, ascending);
    ForceRefresh();
    return true;
}

// Sorts with the caller's function and data, keeping the current sort column and the header arrow.
// As in SortByColumn, an edited row is followed by its record.
bool CListCtrlEx::SortItems(ListCompareFunc compare, intptr_t data)
{
    platform::ui::AssertUiThread();
    const ItemData* editRecord = model_.ValidRow(editRow_) ? model_.EnsureRecord(editRow_) : nullptr;
    const ColumnInfo* c = model_.ColumnRecord(model_.SortColumn());
    int direction = 1;
    // Direction comes from the sort column's mode: the ascending bit gives 1 even together with
    // toggle, descending or toggle alone gives -1, and with no column record or none of these bits
    // it stays 1.
    if (c && (c->sortMode & (controls::SortAscending | controls::SortDescending | controls::SortToggle)))
        direction = (c->sortMode & controls::SortAscending) ? 1 : -1;
    model_.SortRows(model_.SortColumn(), direction, compare, data);
    if (editRecord)
        editRow_ = model_.FindRecord(editRecord);
    ForceRefresh();
    return true;
}

void CListCtrlEx::OnLabelClick(wxGridEvent& event)
{
    // A click on a column heading has row -1 and a valid column; the corner has -1 for both and is
    // ignored. The event is not skipped, so the grid does not add its own heading-click action.
    if (event.GetRow() < 0 && event.GetCol() >= 0)
        SortByColumn(event.GetCol(), true);
}

// ---- editing

bool CListCtrlEx::EnsureVisible(int row)
{
    platform::ui::AssertUiThread();
    if (!model_.ValidRow(row))
        return false;
    // The cursor's column is used to avoid needless sideways scrolling; it is -1 when there is no
    // cursor, hence the lower bound of 0.
    MakeCellVisible(row, std::max(GetGridCursorCol(), 0));
    return true;
}

// CellToRect ignores scrolling, so the position is first corrected for it and then taken through
// screen coordinates to this window. A cell at x 300 in a view scrolled by 100 lies at 200 in the
// cells' window; the header's height is then added to y.
bool CListCtrlEx::GetSubItemRect(int row, int column, wxRect& rect) const
{
    if (!model_.ValidCell(row, column))
        return false;
    wxRect cell = CellToRect(row, column);
    cell.SetPosition(CalcScrolledPosition(cell.GetPosition()));
    // from the cells' window to this window's client area
    const wxWindow* cells = GetGridWindow();
    cell.SetPosition(ScreenToClient(cells->ClientToScreen(cell.GetPosition())));
    rect = cell;
    return true;
}

bool CListCtrlEx::GetCellEditRect(int row, int column, wxRect* out)
{
    platform::ui::AssertUiThread();   // it scrolls the cell into view
    if (!model_.ValidCell(row, column))
        return false;
    MakeCellVisible(row, column);
    if (out) {
        // In the cells' window, where the editor is placed.
        wxRect cell = CellToRect(row, column);
        cell.SetPosition(CalcScrolledPosition(cell.GetPosition()));
        // Keeps a wide cell's editor inside the visible area: with a client width of 300 the limit
        // is 296, so a right edge at 349 is pulled back to 295.
        const int limit = GetGridWindow()->GetClientSize().x - 4;
        if (cell.GetRight() + 1 > limit)
            cell.SetRight(limit - 1);
        *out = cell;
    }
    return true;
}

wxWindow* CListCtrlEx::GetActiveEditorWindow() const { return activeEditor_ ? activeEditor_->editor : nullptr; }

// Ends a running edit, picks the editor record, lets its init callback prepare the window, then
// moves the window over the cell and gives it the focus. Returns false, with no active editor,
// when the cell is invalid or no window is found for it.
bool CListCtrlEx::StartCellEdit(int row, int column)
{
    platform::ui::AssertUiThread();
    // Ending the previous edit can sort the rows or run a callback that changes them, so the
    // target is remembered by its record and its row number looked up again. Validity is checked
    // after that, not before.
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
    // Set before the init callback runs, so IsEditing and the edit position already describe this
    // cell inside it. The Tab position is moved too, so the next walk goes on from here.
    activeEditor_ = choice;
    editRow_ = tabRow_ = row;
    editColumn_ = tabColumn_ = column;

    wxString text = GetItemText(row, column);
    // The callback receives the address of the window pointer and may supply or replace the
    // window, which is why the pointer is read after this call.
    if (choice->init)
        choice->init(&choice->editor, row, column, &text, GetItemUserData(row), this, 1);
    wxWindow* editor = choice->editor;
    if (!editor) {
        activeEditor_ = nullptr;
        return false;
    }
    SelectItem(-1, false);
    // With an init callback, filling the window is the callback's job; the text it was handed is
    // not copied into the window afterwards.
    if (!choice->init)
        SetEditorText(editor, text);
    // The rectangle is in the coordinates of the cells' window, so the editor must be its child
    // before SetSize.
    if (editor->GetParent() != GetGridWindow())
        editor->Reparent(GetGridWindow());
    editor->SetSize(rect);
    editor->Show();
    editor->Raise();
    editor->SetFocus();
    // Attached last, when the window is placed and focused. EndCellEdit proceeds only if it can
    // detach this hook, so an edit without it could not be ended.
    hook_.Attach(editor, this, nullptr);
    return true;
}

// Finishes the edit in progress, or does nothing if there is none. The result decides what
// happens: 0 discards the text, other values write it, and -1 also sorts by the edited column. An
// end callback may replace both result and text.
void CListCtrlEx::EndCellEdit(bool accept)
{
    platform::ui::AssertUiThread();
    // Detach is evaluated first, so the hook comes off even when no editor is left.
    if (!hook_.Detach() || !activeEditor_ || !activeEditor_->editor)
        return;
    EditorInfo* record = activeEditor_;
    record->editor->Hide();
    wxString text;
    uintptr_t user = 0;
    int result = accept ? 1 : 0;
    // If the edited row has been deleted the result is forced to 0, but the end callback below is
    // still called with an empty text, so it can finish its own work.
    if (model_.ValidRow(editRow_)) {
        text = GetItemText(editRow_, editColumn_);
        user = GetItemUserData(editRow_);
    } else {
        result = 0;
    }
    // The callback is given the cell's old text, not the window's, and has to put the new text
    // there itself. Without a callback the window's text is taken.
    if (record->end)
        result = record->end(&record->editor, editRow_, editColumn_, &text, user, this, result);
    else if (record->editor)
        text = EditorText(record->editor);
    // The row is checked again because the callback may have removed it.
    if (result != 0 && model_.ValidRow(editRow_))
        model_.SetText(editRow_, editColumn_, Utf8(text));
    ForceRefresh();
    // Passes toggle as false, since this sort follows an edit and not a click on the heading.
    if (result == -1)
        SortByColumn(editColumn_, false);
    activeEditor_ = nullptr;
    // Keep the keyboard in the list once its editor has gone.
    if (wxWindow* focus = FindFocus(); !focus || focus == record->editor)
        SetFocus();
}

void CListCtrlEx::OnEndEditRequest(wxCommandEvent& event) { EndCellEdit(event.GetInt() != 0); }

void CListCtrlEx::OnDoubleClick(wxGridEvent& event)
{
    // When no edit starts, the double click is passed on to the grid.
    if (!StartCellEdit(event.GetRow(), event.GetCol()))
        event.Skip();
}

void CListCtrlEx::EnableDeleteKey(bool enable)
{
    platform::ui::AssertUiThread();
    deleteKeyEnabled_ = enable;
}

void CListCtrlEx::SelectItem(int row, bool select)
{
    platform::ui::AssertUiThread();
    // Row -1 stands for all rows: it selects everything or clears the selection.
    if (row == -1) {
        if (select)
            SelectAll();
        else
            ClearSelection();
        return;
    }
    if (!model_.ValidRow(row))
        return;
    // The true argument adds the row to the selection instead of replacing it.
    if (select)
        SelectRow(row, true);
    else
        DeselectRow(row);
}

// Steps through cells from the last Tab position and tries to open an edit in each one offered,
// until StartCellEdit succeeds. An empty list is first given the chance to add a row through
// OnAppendRow, but just when walking forward.
bool CListCtrlEx::TabWalk(bool backward)
{
    platform::ui::AssertUiThread();
    if (!backward && model_.RowCount() == 0 && OnAppendRow())
        tabColumn_ = 0;
    controls::GridCell position{tabRow_, tabColumn_};
    const auto started = model_.TabWalk(position, backward, [this](controls::GridCell cell) {
        return StartCellEdit(cell.row, cell.column);
    });
    // After a successful start StartCellEdit has already stored the position, with the row number
    // corrected for sorting; otherwise the place where the walk ended is kept.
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
        wxWindow* from = dynamic_cast<wxWindow*>(event.GetEventObject());
        // The key may come from a part of a composite editor, so a direct child of the editor
        // window counts as the editor too.
        if (activeEditor_ && activeEditor_->editor && from &&
            (from == activeEditor_->editor || from->GetParent() == activeEditor_->editor)) {
            // From the editor: walk once the key's own handling is over.
            CallAfter([this, backward] { TabWalk(backward); });
            return;
        }
        // With the focus elsewhere in the list the walk runs at once. If it opens no cell, the key
        // is skipped so that Tab can leave the list.
        if (TabWalk(backward))
            return;
        event.Skip();
        return;
    }
    // Ignored during an edit, so Delete removes characters in the editor and not the selected
    // rows.
    if (key == WXK_DELETE && deleteKeyEnabled_ && !activeEditor_) {
        DeleteSelectedItems();
        return;
    }
    event.Skip();
}

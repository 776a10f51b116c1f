/*
 * Keeps an editable grid as vectors of rows, where each row owns its texts and an optional record,
 * while column records sit in a list of their own keyed by column number. Lookups return null when
 * nothing is stored, and the Ensure forms create the missing record, so plain cells cost no
 * memory. Read-only checks, editor choice and colours combine the cell, row, column and default
 * levels on each call and cache nothing. For a sort, PrepareSort first settles the direction and
 * the sort column, then SortRows builds a permutation and moves whole rows, so records travel with
 * their texts.
 */
#include "controls/ListCtrlExModel.h"

#include "controls/ReportSort.h"

#include <algorithm>

namespace controls {

int ListGridModel::InsertRow(int row, const std::string& text)
{
    // A negative row is refused, but one past the end is pulled back: with 3 rows, InsertRow(10)
    // stores at 3 and returns 3, so callers must use the returned index.
    if (row < 0)
        return -1;
    if (row > RowCount())
        row = RowCount();
    Row r;
    // At least one slot is made even without columns, because the next line writes slot 0
    // unconditionally.
    r.texts.assign(static_cast<size_t>(std::max(columns_, 1)), std::string());
    r.texts[0] = text;
    rows_.insert(rows_.begin() + row, std::move(r));
    return row;
}

bool ListGridModel::DeleteRow(int row)
{
    if (!ValidRow(row))
        return false;
    // The row's record, with its cell records, is owned by the row and dies here, so pointers from
    // Record or CellRecord for it become invalid.
    rows_.erase(rows_.begin() + row);
    return true;
}

void ListGridModel::DeleteAllRows() { rows_.clear(); }

int ListGridModel::InsertColumn(int column)
{
    if (column < 0)
        return -1;
    if (column > columns_)
        column = columns_;
    // A row with fewer texts than the insert position is left alone, since begin() + column would
    // lie past its end; Text reads its missing cells as empty.
    for (auto& r : rows_)
        if (static_cast<int>(r.texts.size()) >= column)
            r.texts.insert(r.texts.begin() + column, std::string());
    ++columns_;
    return column;
}

bool ListGridModel::DeleteColumn(int column)
{
    if (!ValidColumn(column))
        return false;
    for (auto& r : rows_)
        if (column < static_cast<int>(r.texts.size()))
            r.texts.erase(r.texts.begin() + column);
    --columns_;
    return true;
}

std::string ListGridModel::Text(int row, int column) const
{
    // Only the row and a negative column are checked here; the upper limit is the row's own text
    // count, tested below, not columns_.
    if (!ValidRow(row) || column < 0)
        return {};
    const auto& texts = rows_[static_cast<size_t>(row)].texts;
    return column < static_cast<int>(texts.size()) ? texts[static_cast<size_t>(column)] : std::string();
}

bool ListGridModel::SetText(int row, int column, const std::string& text)
{
    if (!ValidCell(row, column))
        return false;
    auto& texts = rows_[static_cast<size_t>(row)].texts;
    // Grows a short row up to the written cell, which fills the gap with empty strings.
    if (static_cast<int>(texts.size()) <= column)
        texts.resize(static_cast<size_t>(column) + 1);
    texts[static_cast<size_t>(column)] = text;
    return true;
}

ListItemData* ListGridModel::Record(int row) const
{
    return ValidRow(row) ? rows_[static_cast<size_t>(row)].record.get() : nullptr;
}

ListItemData* ListGridModel::EnsureRecord(int row)
{
    // The record is held by pointer, so its address survives growth of rows_ and sorting; it ends
    // with FreeRecord, FreeAllRecords or deletion of the row.
    if (!ValidRow(row))
        return nullptr;
    auto& record = rows_[static_cast<size_t>(row)].record;
    if (!record)
        record = std::make_unique<ListItemData>();
    return record.get();
}

ListCellInfo* ListGridModel::CellRecord(int row, int column) const
{
    const ListItemData* record = Record(row);
    if (!record)
        return nullptr;
    // A linear search suffices because only cells that were given a record are listed, in order of
    // creation and not of column.
    for (const auto& cell : record->cells)
        if (cell->column == column)
            return cell.get();
    return nullptr;
}

ListCellInfo* ListGridModel::EnsureCellRecord(int row, int column)
{
    // The range check comes before any creation, so a bad position leaves no empty row record
    // behind.
    if (!ValidCell(row, column))
        return nullptr;
    if (ListCellInfo* cell = CellRecord(row, column))
        return cell;
    // Cannot be null here, as ValidCell has already accepted the row.
    ListItemData* record = EnsureRecord(row);
    auto cell = std::make_unique<ListCellInfo>();
    cell->column = column;
    record->cells.push_back(std::move(cell));
    return record->cells.back().get();
}

ListColumnInfo* ListGridModel::ColumnRecord(int column) const
{
    for (const auto& c : columnRecords_)
        if (c->column == column)
            return c.get();
    return nullptr;
}

ListColumnInfo* ListGridModel::EnsureColumnRecord(int column)
{
    // Looking first keeps one record per column number, which ColumnRecord relies on when it
    // returns the first match.
    if (ListColumnInfo* c = ColumnRecord(column))
        return c;
    auto c = std::make_unique<ListColumnInfo>();
    c->column = column;
    columnRecords_.push_back(std::move(c));
    return columnRecords_.back().get();
}

int ListGridModel::FindRecord(const ListItemData* record) const
{
    if (!record)
        return -1;
    // Compares addresses, so a caller that holds a record can find its row again after a sort or
    // an insertion moved it.
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].record.get() == record)
            return static_cast<int>(i);
    return -1;
}

int ListGridModel::FindUserValue(uintptr_t value, int after) const
{
    // The search starts behind after, and max turns a negative start into row 0, so -1 searches
    // the whole list.
    for (int i = std::max(after + 1, 0); i < RowCount(); ++i) {
        const ListItemData* r = Record(i);
        // A row without a record counts as value 0, so a search for 0 also finds rows that never
        // had a value set.
        if ((r ? r->userValue : 0) == value)
            return i;
    }
    return -1;
}

void ListGridModel::FreeRecord(int row)
{
    if (ValidRow(row))
        rows_[static_cast<size_t>(row)].record.reset();
}

void ListGridModel::FreeAllRecords()
{
    for (auto& r : rows_)
        r.record.reset();
}

void ListGridModel::FreeColumnRecord(int column)
{
    // The column's sort mode goes with its record, so PrepareSort refuses the column until
    // SetColumnSort is called again.
    columnRecords_.erase(std::remove_if(columnRecords_.begin(), columnRecords_.end(),
                                        [&](const auto& c) { return c->column == column; }),
                         columnRecords_.end());
}

void ListGridModel::FreeAllColumnRecords() { columnRecords_.clear(); }

void ListGridModel::ForgetEditor(const wxWindow* editor)
{
    // Only the window pointer is cleared; an init callback stays, and HasEditor remains true for
    // such a record.
    auto forget = [editor](ListEditorInfo& info) {
        if (info.editor == editor)
            info.editor = nullptr;
    };
    forget(defaultEditor_);
    for (auto& c : columnRecords_)
        forget(c->editor);
    for (auto& r : rows_) {
        if (!r.record)
            continue;
        forget(r.record->editor);
        for (auto& cell : r.record->cells)
            forget(cell->editor);
    }
}

bool ListGridModel::IsColumnReadOnly(int column) const
{
    const ListColumnInfo* c = ColumnRecord(column);
    return c && c->editor.readOnly;
}

bool ListGridModel::IsRowReadOnly(int row) const
{
    const ListItemData* r = Record(row);
    return r && r->editor.readOnly;
}

bool ListGridModel::IsCellReadOnly(int row, int column) const
{
    // A cell record overrides the row and column flags in this query, even when it exists only for
    // a colour and its flag is 0.
    if (const ListCellInfo* cell = CellRecord(row, column))
        return cell->editor.readOnly;
    return IsRowReadOnly(row) || IsColumnReadOnly(column);
}

ListEditorInfo* ListGridModel::ChooseEditor(int row, int column)
{
    // Row and column are asked separately because IsCellReadOnly skips them once the cell has a
    // record; an edit needs all three to agree.
    if (!ValidCell(row, column) || IsColumnReadOnly(column) || IsRowReadOnly(row) || IsCellReadOnly(row, column))
        return nullptr;
    ListEditorInfo* choice = &defaultEditor_;
    unsigned readOnly = 0;
    // Ordered from general to specific, so the last level with an editor wins in the loop below.
    ListEditorInfo* levels[3] = {
        ColumnRecord(column) ? &ColumnRecord(column)->editor : nullptr,
        Record(row) ? &Record(row)->editor : nullptr,
        CellRecord(row, column) ? &CellRecord(row, column)->editor : nullptr,
    };
    for (ListEditorInfo* level : levels) {
        if (!level)
            continue;
        readOnly |= level->readOnly;
        if (readOnly == 0 && level->HasEditor())
            choice = level;
    }
    // The choice's own flag matters for the default editor, which the loop does not examine. A
    // read-only default therefore blocks cells that fall back to it, but not a column with an
    // editor of its own.
    if (readOnly || !choice->HasEditor() || choice->readOnly)
        return nullptr;
    return choice;
}

std::pair<uint32_t, uint32_t> ListGridModel::CellColours(int row, int column, uint32_t defaultBackground,
                                                         uint32_t defaultText) const
{
    uint32_t bg = ColourUnset, fg = ColourUnset;
    // The first level with either colour set supplies both. If a cell sets only its background and
    // its row sets a text colour, the row's colour is not used and the text falls to defaultText.
    auto take = [&](uint32_t b, uint32_t t) {
        if (bg == ColourUnset && fg == ColourUnset) {
            bg = b;
            fg = t;
        }
    };
    if (const ListCellInfo* cell = CellRecord(row, column))
        take(cell->background, cell->text);
    if (const ListItemData* r = Record(row))
        take(r->background, r->text);
    if (const ListColumnInfo* c = ColumnRecord(column))
        take(c->background, c->text);
    if (bg == ColourUnset && defaultBackground != ColourUnset)
        bg = defaultBackground;
    if (fg == ColourUnset && defaultText != ColourUnset)
        fg = defaultText;
    // Either half can still be ColourUnset when no level and no default supplied it.
    return {bg, fg};
}

GridCell ListGridModel::TabStep(GridCell p, bool backward) const
{
    const int rows = RowCount(), cols = ColumnCount();
    // From outside the grid the walk enters at the first cell, or at the last when going backward.
    if (p.row < 0 || p.column < 0 || p.row >= rows || p.column >= cols)
        return backward ? GridCell{rows - 1, cols - 1} : GridCell{0, 0};
    p.column += backward ? -1 : 1;
    // Leaving a row at one side enters the next at the other. With 3 columns, backward from row 1,
    // column 0 gives row 0, column 2; backward from row 0, column 0 gives row -1, which the caller
    // must recognise as outside.
    if (p.column < 0 || p.column >= cols) {
        p.row += backward ? -1 : 1;
        p.column = backward ? cols - 1 : 0;
    }
    return p;
}

std::optional<GridCell> ListGridModel::TabWalk(GridCell& from, bool backward,
                                               const std::function<bool(GridCell)>& start) const
{
    if (RowCount() == 0 || ColumnCount() == 0)
        return std::nullopt;
    // At most one step per cell, plus the first step into the grid.
    const long limit = static_cast<long>(RowCount()) * ColumnCount() + 1;
    // The limit is taken before the walk, so it ends even if start changes the grid. For 2 rows of
    // 3 columns it is 7: six cells from outside, and the step that leaves.
    for (long n = 0; n < limit; ++n) {
        from = TabStep(from, backward);
        if (!ValidCell(from.row, from.column))
            return std::nullopt;
        // The position is updated before start is asked, so from names the accepted cell on
        // return.
        if (start(from))
            return from;
    }
    return std::nullopt;
}

void ListGridModel::SetColumnSort(int column, int mode, int type, ListCompareFunc compare)
{
    if ((mode & (SortAscending | SortDescending | SortToggle)) == 0)
        return;
    ListColumnInfo* c = EnsureColumnRecord(column);
    c->sortMode = mode;
    // With a comparison of its own the column needs no sort type, so 0 is stored whatever was
    // passed.
    c->sortType = compare ? 0 : type;
    c->compare = compare;
}

bool ListGridModel::PrepareSort(int column, bool toggle, bool& ascending)
{
    ListColumnInfo* c = ColumnRecord(column);
    if (!c || (c->sortMode & (SortAscending | SortDescending | SortToggle)) == 0)
        return false;
    if (c->sortMode & SortToggle) {
        // A mode of toggle alone starts as descending, so the first toggling sort flips it to
        // ascending: 4 becomes 6, then 5. The next one gives 6 again, descending.
        if ((c->sortMode & (SortAscending | SortDescending)) == 0)
            c->sortMode |= SortDescending;
        if (toggle)
            c->sortMode ^= SortAscending | SortDescending;
    }
    // Set only once the column is known to be sortable, so a refused call keeps the previous sort
    // column.
    sortColumn_ = column;
    ascending = (c->sortMode & SortAscending) != 0;
    return true;
}

void ListGridModel::SortRows(int column, int direction, ListCompareFunc compare, intptr_t data)
{
    if (direction == 0 || rows_.size() < 2)
        return;
    std::vector<size_t> order;
    if (compare) {
        // A caller's comparison may not be consistent: a merge sort stays within bounds and
        // ends whatever it answers.
        order.resize(rows_.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::vector<size_t> tmp(order.size());
        // Rows without a record compare as value 0.
        auto value = [&](size_t i) { return rows_[i].record ? rows_[i].record->userValue : 0; };
        // Merges sorted runs of 1, 2, 4 and so on. With 5 rows and width 1 the last run is row 4
        // alone: mid and hi are both clamped to 5, and it is copied unchanged.
        for (size_t width = 1; width < order.size(); width *= 2) {
            for (size_t lo = 0; lo < order.size(); lo += 2 * width) {
                const size_t mid = std::min(lo + width, order.size()), hi = std::min(lo + 2 * width, order.size());
                size_t a = lo, b = mid, o = lo;
                while (a < mid && b < hi) {
                    // The later run's row is passed first and taken only if strictly smaller, so
                    // equal rows keep their order in both directions.
                    const int c = compare(value(order[b]), value(order[a]), data) * direction;
                    tmp[o++] = c < 0 ? order[b++] : order[a++];
                }
                while (a < mid)
                    tmp[o++] = order[a++];
                while (b < hi)
                    tmp[o++] = order[b++];
            }
            order.swap(tmp);
        }
    } else {
        // This path takes its type from the column record, so without one the rows stay as they
        // are.
        const ListColumnInfo* c = ColumnRecord(column);
        if (!c || !ValidColumn(column))
            return;
        const int type = c->sortType;
        std::vector<CellKey> keys;
        keys.reserve(rows_.size());
        for (int i = 0; i < RowCount(); ++i)
            keys.push_back(MakeCellKey(type, Text(i, column)));
        order = StableOrder(keys, direction > 0,
                            [type](const CellKey& a, const CellKey& b) { return CompareCellKeys(type, a, b); });
    }
    // order[k] is the old index of the row that goes to k. Each index must occur exactly once,
    // since a row is emptied when moved out.
    std::vector<Row> sorted;
    sorted.reserve(rows_.size());
    for (size_t i : order)
        sorted.push_back(std::move(rows_[i]));
    rows_.swap(sorted);
}

} // namespace controls

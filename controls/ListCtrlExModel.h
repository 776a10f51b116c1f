// The editable report list's data and rules as plain code (no window code): rows and their
// texts, the cell/row/column/default records, editor choice, read-only rules, colours, the
// Tab walk and the sort by column. CListCtrlEx (ListCtrlEx.h) shows this model in a list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class wxWindow;
class wxString;
class CListCtrlEx;

namespace controls {

// Colours are 0x00BBGGRR values; ColourUnset (-1) means "not set".
constexpr uint32_t ColourUnset = 0xFFFFFFFFu;
constexpr uint32_t Rgb(unsigned r, unsigned g, unsigned b) { return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16; }

} // namespace controls

// Loads the chosen editor for the cell. `editor` is the chosen record's editor slot (the
// callback may replace the window); `text` holds the cell's text; `reserved` is 1. When a
// record has one, the list does not copy the text into the editor itself. Result ignored.
using EditInitCallback = int (*)(wxWindow** editor, int row, int column, wxString* text, uintptr_t userValue,
                                 CListCtrlEx* list, int reserved);
// Takes the editor's value. On entry `text` holds the cell's text from before the edit; the
// callback puts the new text in. 0: the cell keeps its text; nonzero: text is written;
// -1: text is written and the rows are sorted again by that column.
using EditEndCallback = int (*)(wxWindow** editor, int row, int column, wxString* text, uintptr_t userValue,
                                CListCtrlEx* list, int accept);
// A column's own comparison of two rows' user values.
using ListCompareFunc = int (*)(uintptr_t value1, uintptr_t value2, intptr_t data);

namespace controls {

struct ListEditorInfo {
    EditInitCallback init = nullptr;
    EditEndCallback end = nullptr;
    wxWindow* editor = nullptr;   // not owned
    uint8_t readOnly = 0;
    bool HasEditor() const { return init != nullptr || editor != nullptr; }
};

struct ListCellInfo {
    ListEditorInfo editor;
    uint32_t background = ColourUnset;
    uint32_t text = ColourUnset;
    uintptr_t data = 0;
    int column = 0;
};

enum ListSortMode { SortAscending = 1, SortDescending = 2, SortToggle = 4 };

struct ListColumnInfo {
    ListEditorInfo editor;
    int column = 0;
    uint32_t background = ColourUnset;
    uint32_t text = ColourUnset;
    int sortMode = 0;   // bits of ListSortMode; 0 not sortable
    int sortType = 0;   // 0..7, see ReportSort.h
    ListCompareFunc compare = nullptr;
};

struct ListItemData {
    virtual ~ListItemData() = default;
    ListEditorInfo editor;
    std::vector<std::unique_ptr<ListCellInfo>> cells;
    uint32_t background = ColourUnset;
    uint32_t text = ColourUnset;
    uintptr_t userValue = 0;
};

struct GridCell {
    int row = -1;
    int column = -1;
    bool operator==(const GridCell&) const = default;
};

class ListGridModel {
public:
    // Rows and columns
    int RowCount() const { return static_cast<int>(rows_.size()); }
    int ColumnCount() const { return columns_; }
    bool ValidRow(int row) const { return row >= 0 && row < RowCount(); }
    bool ValidColumn(int column) const { return column >= 0 && column < columns_; }
    bool ValidCell(int row, int column) const { return ValidRow(row) && ValidColumn(column); }
    int InsertRow(int row, const std::string& text);   // row past the end appends; new index
    bool DeleteRow(int row);
    void DeleteAllRows();
    int InsertColumn(int column);                       // new index, or -1
    bool DeleteColumn(int column);
    std::string Text(int row, int column) const;        // empty outside the grid
    bool SetText(int row, int column, const std::string& text);

    // Records (created on demand by the Ensure forms; null when missing or outside)
    ListItemData* Record(int row) const;
    ListItemData* EnsureRecord(int row);
    ListCellInfo* CellRecord(int row, int column) const;
    ListCellInfo* EnsureCellRecord(int row, int column);
    ListColumnInfo* ColumnRecord(int column) const;
    ListColumnInfo* EnsureColumnRecord(int column);     // no range check
    ListEditorInfo& DefaultEditor() { return defaultEditor_; }
    int FindRecord(const ListItemData* record) const;   // row or -1
    int FindUserValue(uintptr_t value, int after) const; // first row after `after`, or -1
    void FreeRecord(int row);
    void FreeAllRecords();
    void FreeColumnRecord(int column);
    void FreeAllColumnRecords();
    // Clears every record's editor slot that holds `editor` (a window that is going away).
    void ForgetEditor(const wxWindow* editor);

    // Read-only rules
    bool IsColumnReadOnly(int column) const;
    bool IsRowReadOnly(int row) const;
    // A cell with a record: its own flag; without one: its row's or its column's.
    bool IsCellReadOnly(int row, int column) const;
    // The editor record for an edit of the cell: the last of default, column, row, cell
    // that has an editor while no read-only flag was met; null when the edit is refused.
    ListEditorInfo* ChooseEditor(int row, int column);

    // Colours of a cell: the first pair set among cell, row, column, then the defaults for
    // what is still unset.
    std::pair<uint32_t, uint32_t> CellColours(int row, int column, uint32_t defaultBackground,
                                              uint32_t defaultText) const;

    // One step of the Tab walk from `from` (possibly outside the grid).
    GridCell TabStep(GridCell from, bool backward) const;
    // Walks from `from` until `start` accepts a cell; returns it, or nullopt when the walk
    // left the grid (`from` then holds the position outside).
    std::optional<GridCell> TabWalk(GridCell& from, bool backward, const std::function<bool(GridCell)>& start) const;

    // Sorting
    int SortColumn() const { return sortColumn_; }
    // Sets the mode for the column (nothing stored when mode has none of the bits 1, 2, 4).
    void SetColumnSort(int column, int mode, int type, ListCompareFunc compare);
    // Updates the column's mode for a sort (toggling) and makes it the sort column; false when
    // the column is not sortable. `ascending` receives the direction.
    bool PrepareSort(int column, bool toggle, bool& ascending);
    // Reorders the rows (with their records) stably by the sort column's type, or by `compare`
    // on the rows' user values when given. Direction +1 or -1.
    void SortRows(int column, int direction, ListCompareFunc compare, intptr_t data);

private:
    struct Row {
        std::vector<std::string> texts;
        std::unique_ptr<ListItemData> record;
    };
    std::vector<Row> rows_;
    int columns_ = 0;
    std::vector<std::unique_ptr<ListColumnInfo>> columnRecords_;
    ListEditorInfo defaultEditor_;
    int sortColumn_ = -1;
};

} // namespace controls

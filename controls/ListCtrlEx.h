// CListCtrlEx: a report list that works as a property grid. A double click on a cell (or
// Tab) shows an editor window owned by the page over the cell; when the edit ends
// (CMsgHook) the cell's text is written back. The editor is chosen from the cell, row,
// column or default record; each may carry the callbacks EditInitCallback and
// EditEndCallback. Rows, columns and cells can be read-only and have colours; columns can
// be sortable. The data lives in a ListGridModel; a grid window shows it (per-cell colours,
// header with sort arrow, grid lines). UI thread only: every function that changes the
// list aborts when called on another thread. Texts are wxString.
#pragma once

#include "controls/ListCtrlExModel.h"
#include "controls/MsgHook.h"

#include <vector>

#include <wx/grid.h>
#include <wx/listbase.h>

class CListCtrlEx : public wxGrid {
public:
    using EditorInfo = controls::ListEditorInfo;
    using CellInfo = controls::ListCellInfo;
    using ColumnInfo = controls::ListColumnInfo;
    using ItemData = controls::ListItemData;

    CListCtrlEx();
    CListCtrlEx(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxBORDER_SUNKEN);
    ~CListCtrlEx() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxBORDER_SUNKEN,
                const wxString& name = wxASCII_STR(wxGridNameStr));
    // Takes the place of a dialog template's control (same parent, id, position, size). This,
    // or Create, is how a template's grid becomes this list (not an XRC subclass).
    bool Attach(wxWindow* placeholder);

    // Columns
    int InsertColumn(int column, const wxString& heading, int format = wxLIST_FORMAT_LEFT, int width = -1);
    bool DeleteColumn(int column);
    bool DeleteAllColumns();
    int GetColumnCount() const;
    int GetColumnWidth(int column) const { return GetColSize(column); }
    void SetColumnWidth(int column, int width);
    // Every row this many pixels high.
    void SetRowHeight(int pixels);
    // Grid lines on or off.
    void SetGridLines(bool on);

    // Rows
    int InsertItem(int row, const wxString& text);
    int InsertItem(int row, const wxString& text, int image);
    // Column 0 inserts a row with that text; another column sets the cell.
    bool SetItemText(int row, int column, const wxString& text, int image = -1);
    wxString GetItemText(int row, int column = 0) const;
    bool SetItemData(int row, uintptr_t value);
    int GetItemCount() const { return model_.RowCount(); }
    uintptr_t GetItemUserData(int row) const;
    ItemData* GetItemRecord(int row) const;
    int FindItemByUserValue(uintptr_t value, int start = -1) const;
    int FindItemByRecord(const ItemData* record) const;
    bool DeleteItem(int row);
    bool DeleteAllItems();
    void DeleteSelectedItems();
    bool ResetContent();
    void FreeAllItemRecords();
    void FreeItemRecord(int row);
    void FreeAllColumnRecords();
    void FreeColumnRecord(int column);

    // Editors
    void SetDefaultEditor(EditInitCallback init, EditEndCallback end, wxWindow* editor);
    void SetDefaultEditor(wxWindow* editor);
    ColumnInfo* SetColumnEditor(int column, EditInitCallback init, EditEndCallback end, wxWindow* editor);
    ColumnInfo* SetColumnEditor(int column, wxWindow* editor);
    void SetRowEditor(int row, EditInitCallback init, EditEndCallback end, wxWindow* editor);
    void SetRowEditor(int row, wxWindow* editor);
    void SetCellEditor(int row, int column, EditInitCallback init, EditEndCallback end, wxWindow* editor);
    void SetCellEditor(int row, int column, wxWindow* editor);

    // Read-only
    void SetColumnReadOnly(int column, bool readOnly = true);
    void SetRowReadOnly(int row, bool readOnly = true);
    void SetCellReadOnly(int row, int column, bool readOnly = true);
    bool IsColumnReadOnly(int column) const;
    bool IsRowReadOnly(int row) const;
    bool IsCellReadOnly(int row, int column) const;

    // Colours (0x00BBGGRR, controls::ColourUnset for none)
    void SetColumnColors(int column, uint32_t background, uint32_t text);
    bool SetRowColors(int row, uint32_t background, uint32_t text);
    void SetCellColors(int row, int column, uint32_t background, uint32_t text);
    void SetDefaultColors(uint32_t background, uint32_t text);
    bool SetCellData(int row, int column, uintptr_t value);
    uintptr_t GetCellData(int row, int column) const;

    // Sorting (mode: bits of controls::ListSortMode)
    void SetColumnSort(int column, int mode, int type);
    void SetColumnSort(int column, int mode, ListCompareFunc compare);
    bool SortByColumn(int column, bool toggle);
    bool SortItems(ListCompareFunc compare, intptr_t data);

    // Editing
    bool StartCellEdit(int row, int column);
    void EndCellEdit(bool accept);
    bool GetCellEditRect(int row, int column, wxRect* out);
    // The cell's rectangle in this window's client coordinates (as it scrolls now).
    bool GetSubItemRect(int row, int column, wxRect& rect) const;
    bool EnsureVisible(int row);
    bool IsEditing() const { return activeEditor_ != nullptr; }
    int GetEditRow() const { return editRow_; }
    int GetEditColumn() const { return editColumn_; }
    wxWindow* GetActiveEditorWindow() const;

    void SelectItem(int row, bool select);
    bool IsItemSelected(int row) const { return IsInSelection(row, 0); }
    void EnableDeleteKey(bool enable);

    CellInfo* GetCellRecord(int row, int column) const { return model_.CellRecord(row, column); }
    ColumnInfo* GetColumnRecord(int column) const { return model_.ColumnRecord(column); }
    controls::ListGridModel& Model() { return model_; }

    // Asked by the Tab walk to add a row to an empty list; this class adds none.
    virtual bool OnAppendRow() { return false; }

    // The Tab walk (forward or backward); true when it started an edit.
    bool TabWalk(bool backward);

    class Table;

private:
    void Init();
    void Reload();
    // Before records are freed: an edit in progress keeps its editor record.
    void KeepActiveEditor(const ItemData* row, const ColumnInfo* column);
    void OnDoubleClick(wxGridEvent& event);
    void OnLabelClick(wxGridEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnEndEditRequest(wxCommandEvent& event);

    controls::ListGridModel model_;
    EditorInfo* activeEditor_ = nullptr;
    EditorInfo orphanEditor_;   // the active editor record, kept when its row or column goes
    int editRow_ = -1, editColumn_ = -1;
    int tabRow_ = -1, tabColumn_ = -1;
    uint32_t defaultBackground_ = controls::ColourUnset;
    uint32_t defaultText_ = controls::ColourUnset;
    CMsgHook hook_;
    bool deleteKeyEnabled_ = false;
    Table* table_ = nullptr;
    std::vector<wxString> headings_;
    std::vector<int> alignments_;

    wxDECLARE_DYNAMIC_CLASS(CListCtrlEx);
};

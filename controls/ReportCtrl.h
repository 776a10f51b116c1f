// CReportCtrl: the report list (report view, check boxes, grid lines, full-row selection)
// whose rows keep their own copy of their texts, so that a click on a column's header sorts
// the rows by that column (numbers, dates or texts; see ReportSort.h). UI thread only:
// every function that changes the list aborts when called on another thread.
//
// The rows live in a store of the class's own; the window is a virtual list that asks the
// store for the texts and ticks of the rows it paints. So an append, a clear and a cell
// change cost the same at 20,000 rows as at 20, and only the rows on screen are drawn.
// A cell set to the text it already holds changes nothing and repaints nothing.
//
// Texts are wxString; the const char* forms take UTF-8. Rows are changed through this
// class only (the base class's row operations are hidden), so each row's record always
// matches the list.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <wx/listctrl.h>

struct ReportRow {
    std::vector<wxString> texts;   // one per column
    uint32_t value = 0;            // the caller's row value
    int image = -1;                // small image of column 0 (-1: none)
    bool checked = false;          // the row's check box
};

class CReportCtrl : public wxListCtrl {
public:
    // Holds the sort state of the header; the arrow is the list header's sort indicator.
    class CReportHeaderCtrl {
    public:
        explicit CReportHeaderCtrl(CReportCtrl* list) : list_(list) {}
        int GetSortColumn() const { return sortColumn_; }
        bool IsSortAscending() const { return ascending_; }
        CReportHeaderCtrl& SetSortColumn(int column);
        CReportHeaderCtrl& SetSortAscending(bool ascending);
        // Shows the arrow on the sort column (up ascending, down descending).
        void SetSortArrow();
    private:
        CReportCtrl* list_;
        int sortColumn_ = -1;
        bool ascending_ = true;
    };

    // Returns nonzero to allow deleting the row with that row value.
    using DeleteCallback = int (*)(uint32_t rowValue, intptr_t param);

    CReportCtrl();
    CReportCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxLC_REPORT | wxBORDER_SUNKEN);
    ~CReportCtrl() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxLC_REPORT | wxBORDER_SUNKEN,
                const wxValidator& validator = wxDefaultValidator, const wxString& name = wxListCtrlNameStr);
    // Takes the place of a control of a dialog template (same parent, id, position and size;
    // the placeholder is destroyed). False when the placeholder is null or has no parent.
    bool Attach(wxWindow* placeholder);

    CReportHeaderCtrl& GetHeader() { return header_; }
    const CReportHeaderCtrl& GetHeader() const { return header_; }

    // Columns
    int InsertColumn(int column, const wxString& heading, int format = wxLIST_FORMAT_LEFT, int width = -1,
                     int subItem = -1);
    bool DeleteColumn(int column);
    bool DeleteAllColumns();
    int GetColumnCount() const;
    // "title,width;title,align,width;..." (align 1 centred, 2 right, else left)
    bool SetColumnHeader(const wxString& spec);
    bool SetColumnHeader(unsigned stringId);

    // Styles
    void SetFullRowSelect(bool on);
    void SetGridLines(bool on);
    void SetCheckboxes(bool on);
    // The colour behind the rows' texts (the list's background colour shows below the last
    // row). An invalid colour: the rows show the list's background.
    void SetTextBkColour(const wxColour& colour);

    // Rows. An index at or past the row count appends. `texts` gives column 0 first; missing
    // entries are empty, a surplus is ignored. Returns the row index or -1.
    int InsertItem(int index, const std::vector<wxString>& texts);
    int InsertItem(int index, const wxString& text, int image = -1, uint32_t value = 0);
    // Appends rows at the end in one step (each as InsertItem with texts); returns the
    // index of the first new row, or -1 when `rows` is empty.
    int AppendItems(std::vector<std::vector<wxString>> rows);
    // The first row whose cell in `column` is `text`, or -1. Kept in an index, so a
    // lookup does not walk the list.
    int FindRow(const wxString& text, int column = 0) const;
    bool SetItemText(int row, int column, const wxString& text);
    bool SetItemText(int row, int column, const char* utf8);
    bool SetItemText(int row, int column, char c);
    bool SetItemText(int row, int column, int value);
    bool SetItemText(int row, int column, unsigned value);
    bool SetItemText(int row, int column, double value, int precision);
    wxString GetItemText(int row, int column = 0) const;
    bool SetItemData(int row, uint32_t value);
    uint32_t GetItemData(int row) const;
    const ReportRow* GetRow(int row) const;
    bool IsValidIndex(int row) const { return row >= 0 && row < static_cast<int>(rows_.size()); }

    bool DeleteItem(int row, bool selectNext = false, DeleteCallback callback = nullptr, intptr_t param = 0);
    int DeleteAllItems(DeleteCallback callback = nullptr, intptr_t param = 0);
    int DeleteAllSelectedItems(DeleteCallback callback = nullptr, intptr_t param = 0);
    int DeleteAllUnselectedItems(DeleteCallback callback = nullptr, intptr_t param = 0);
    int DeleteAllCheckedItems(DeleteCallback callback = nullptr, intptr_t param = 0);
    int DeleteAllUncheckedItems(DeleteCallback callback = nullptr, intptr_t param = 0);

    // Selection
    bool SelectItem(int row, bool clamp = false);
    bool UnselectItem(int row);
    bool IsItemSelected(int row) const;
    bool SelectAllItems();
    bool UnselectAllItems();
    bool InvertSelection();
    int GetFirstSelectedItem(int after = -1) const;
    int GetFirstUnselectedItem(int after = -1) const;
    int GetSelectedItemCount() const;
    int GetUnselectedItemCount() const;

    // Check boxes
    bool IsItemChecked(int row) const;
    bool CheckItem(int row);
    bool UncheckItem(int row);
    int CheckAllItems();
    int UncheckAllItems();
    int InvertCheck();
    int GetCheckedItemCount() const;
    int GetUncheckedItemCount() const;
    int GetFirstCheckedItem(int after = -1) const;
    int GetFirstUncheckedItem(int after = -1) const;

    // Moving rows
    bool SwapItems(int row1, int row2);
    bool MoveUp(int row, int count = 1);
    bool MoveDown(int row, int count = 1);
    bool MoveToTop(int row);
    bool MoveToBottom(int row);

    // Sorting (stable; see ReportSort.h). A column outside the list changes nothing.
    void SortItems(int column, bool ascending);
    void Resort();

protected:
    // The virtual list's questions, answered from the store.
    wxString OnGetItemText(long item, long column) const override;
    int OnGetItemImage(long item) const override;
    int OnGetItemColumnImage(long item, long column) const override;
    bool OnGetItemIsChecked(long item) const override;
    wxItemAttr* OnGetItemAttr(long item) const override;

private:
    void Init();
    void OnColumnClick(wxListEvent& event);
    void OnCheckChanged(wxListEvent& event);
    void ShowRowCount();
    void ForgetIndex() { indexValid_ = false; }
    void IndexAppended(size_t first) const;
    int FindFirst(int after, bool (CReportCtrl::*test)(int) const, bool want) const;
    int DeleteAllWhere(bool (CReportCtrl::*test)(int) const, bool want, DeleteCallback callback, intptr_t param);
    void RereadRows();
    bool CheckState(int row, bool on);

    CReportHeaderCtrl header_;
    // The rows' attributes: their text background, when one is set.
    mutable wxItemAttr rowAttr_;
    std::vector<std::unique_ptr<ReportRow>> rows_;
    // Text of `indexColumn_` -> first row holding it; rebuilt on demand after a change
    // that moves rows.
    mutable std::unordered_map<wxString, int, wxStringHash, wxStringEqual> index_;
    mutable int indexColumn_ = -1;
    mutable bool indexValid_ = false;

    wxDECLARE_DYNAMIC_CLASS(CReportCtrl);
};

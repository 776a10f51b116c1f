// CTabSheet: a tab control hosting up to 16 child pages, one per tab. The owner registers
// each page (title, unconstructed panel, template id); the sheet creates the panels from
// their templates as its own children and shows the page whose tab is selected.
// UI thread only.
#pragma once

#include <wx/notebook.h>
#include <wx/panel.h>

class CTabSheet : public wxNotebook {
public:
    static constexpr int MaxPages = 16;

    CTabSheet();
    CTabSheet(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = 0);

    // Appends a page; false when 16 are registered. The title and panel stay the owner's.
    bool AddPage(const wxString& title, wxPanel* dialog, int templateId);
    // Removes the first page with that template, later pages move up; false when none has it.
    bool RemovePageByTemplate(int templateId);
    // Deletes every tab and empties the page table (the panels are not destroyed).
    void RemoveAllPages();
    // Creates the panels not yet created (from their templates, the sheet as parent), inserts
    // one tab per page and shows page 0.
    void CreatePages();
    // The same, showing page `index`; returns the previous page or -1.
    int CreatePagesShowing(int index);
    // Current page 0, every page placed, page 0 shown.
    void LayoutPages();
    // Shows page `index`; an index outside the pages does nothing.
    void ShowPageAt(int index);
    // -1 for an index outside the pages; otherwise the previous current page.
    int SelectPage(int index);
    int GetCurSel() const;

    int GetPageCountRegistered() const { return count_; }
    int GetCurrentPage() const { return current_; }
    wxPanel* GetPageDialog(int index) const;
    int GetPageTemplate(int index) const;

private:
    void OnPageChanged(wxBookCtrlEvent& event);
    bool CreatePanel(int index);
    void InsertTabs();

    wxString titles_[MaxPages];
    int templates_[MaxPages] = {};
    wxPanel* dialogs_[MaxPages] = {};
    int count_ = 0;
    int current_ = 0;
    bool switching_ = false;
};

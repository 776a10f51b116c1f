#include "controls/TabSheet.h"

#include "platform/ui/Resources.h"
#include "platform/ui/UiThreadCheck.h"

CTabSheet::CTabSheet() { Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &CTabSheet::OnPageChanged, this); }

CTabSheet::CTabSheet(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxNotebook(parent, id, pos, size, style)
{
    Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &CTabSheet::OnPageChanged, this);
}

bool CTabSheet::AddPage(const wxString& title, wxPanel* dialog, int templateId)
{
    platform::ui::AssertUiThread();
    if (count_ >= MaxPages)
        return false;
    titles_[count_] = title;
    dialogs_[count_] = dialog;
    templates_[count_] = templateId;
    ++count_;
    return true;
}

bool CTabSheet::RemovePageByTemplate(int templateId)
{
    platform::ui::AssertUiThread();
    for (int i = 0; i < count_; ++i) {
        if (templates_[i] != templateId)
            continue;
        if (i < static_cast<int>(GetPageCount()))
            wxNotebook::RemovePage(static_cast<size_t>(i));
        for (int j = i; j + 1 < count_; ++j) {
            titles_[j] = titles_[j + 1];
            dialogs_[j] = dialogs_[j + 1];
            templates_[j] = templates_[j + 1];
        }
        --count_;
        titles_[count_].clear();
        dialogs_[count_] = nullptr;
        templates_[count_] = 0;
        if (current_ >= count_)
            current_ = count_ > 0 ? count_ - 1 : 0;
        return true;
    }
    return false;
}

void CTabSheet::RemoveAllPages()
{
    platform::ui::AssertUiThread();
    switching_ = true;
    while (GetPageCount() > 0)
        wxNotebook::RemovePage(GetPageCount() - 1);
    switching_ = false;
    for (int i = 0; i < MaxPages; ++i) {
        titles_[i].clear();
        dialogs_[i] = nullptr;
        templates_[i] = 0;
    }
    count_ = 0;
    current_ = 0;
}

bool CTabSheet::CreatePanel(int index)
{
    wxPanel* panel = dialogs_[index];
    if (!panel)
        return false;
    if (panel->GetParent())
        return true;   // created before (a page registered again)
    return platform::ui::LoadPanelTemplate(*panel, this, templates_[index]);
}

void CTabSheet::InsertTabs()
{
    // One tab per registered page, in page order.
    switching_ = true;
    while (GetPageCount() > 0)
        wxNotebook::RemovePage(GetPageCount() - 1);
    // A page without a panel, or whose panel was not created in this notebook, gets no tab.
    for (int i = 0; i < count_; ++i)
        if (dialogs_[i] && dialogs_[i]->GetParent() == this)
            wxNotebook::AddPage(dialogs_[i], titles_[i], false);
    switching_ = false;
}

void CTabSheet::CreatePages()
{
    platform::ui::AssertUiThread();
    for (int i = 0; i < count_; ++i)
        CreatePanel(i);
    InsertTabs();
    LayoutPages();
}

int CTabSheet::CreatePagesShowing(int index)
{
    platform::ui::AssertUiThread();
    for (int i = 0; i < count_; ++i)
        CreatePanel(i);
    InsertTabs();
    ShowPageAt(index);
    return SelectPage(index);
}

void CTabSheet::LayoutPages()
{
    platform::ui::AssertUiThread();
    current_ = 0;
    if (GetPageCount() > 0) {
        switching_ = true;
        ChangeSelection(0);
        switching_ = false;
    }
}

void CTabSheet::ShowPageAt(int index)
{
    platform::ui::AssertUiThread();
    if (index < 0 || index >= static_cast<int>(GetPageCount()))
        return;
    switching_ = true;
    ChangeSelection(static_cast<size_t>(index));
    switching_ = false;
}

int CTabSheet::SelectPage(int index)
{
    platform::ui::AssertUiThread();
    if (index < 0 || index >= count_ || index >= static_cast<int>(GetPageCount()))
        return -1;
    const int previous = current_;
    if (index != current_ || GetSelection() != index) {
        switching_ = true;
        ChangeSelection(static_cast<size_t>(index));
        switching_ = false;
        current_ = index;
    }
    return previous;
}

int CTabSheet::GetCurSel() const
{
    platform::ui::AssertUiThread();
    return GetSelection();
}

wxPanel* CTabSheet::GetPageDialog(int index) const { return index >= 0 && index < count_ ? dialogs_[index] : nullptr; }

int CTabSheet::GetPageTemplate(int index) const { return index >= 0 && index < count_ ? templates_[index] : 0; }

void CTabSheet::OnPageChanged(wxBookCtrlEvent& event)
{
    // A selection of -1 means that no page is selected and leaves current_ as it was.
    if (!switching_ && event.GetSelection() >= 0)
        current_ = event.GetSelection();
    event.Skip();
}

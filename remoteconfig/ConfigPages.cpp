#include "remoteconfig/ConfigPages.h"

#include <cstdio>
#include <set>

#include <wx/app.h>
#include <wx/stattext.h>
#include <wx/statbox.h>
#include <wx/valtext.h>

#include "platform/ui/Resources.h"
#include "platform/ui/Tr.h"
#include "platform/ui/UiThreadCheck.h"
#include "remoteconfig/ids/GridPageIds.h"
#include "remoteconfig/ids/RtuSetIds.h"

namespace remoteconfig {

// The page objects, built in this order at start-up and destroyed in the reverse order.
CIOInputConfig IoInputPage;
CIOOutDlg IoOutputPage;
CDTUBaseDlg DtuBasePage;
CRTUSetDlg RtuSetPage;
CModbusDlg ModbusPage;
CADCDlg AdcPage;
CPhoneNum PhoneNumPage;

namespace {

// The edit boxes whose template accepts digits only.
bool DigitsOnly(Page page, int id)
{
    // For the grid pages the id is that of the in-place number editor, so the limit applies while
    // a cell is being edited.
    switch (page) {
    case Page::IoInput:
    case Page::IoOutput: return id == ids::grid::IdNumberEditor;
    case Page::RtuSet:
        return id == ids::rtuset::IdReportIntervalEdit || id == ids::rtuset::IdRepeatIntervalEdit ||
               id == ids::rtuset::IdRepeatCountEdit;
    default: return false;
    }
}

// Enter and Escape do nothing on the pages that swallow them, also inside an in-place
// editor (an edit ends by leaving its editor). Watched before any handler, so that the
// editors' own end-of-edit keys never see them.
class PageKeyFilter : public wxEventFilter {
public:
    int FilterEvent(wxEvent& event) override
    {
        if (pages.empty())
            return Event_Skip;
        const wxEventType type = event.GetEventType();
        // All three accepted types are wxKeyEvent objects, which makes the cast below valid.
        if (type != wxEVT_CHAR_HOOK && type != wxEVT_KEY_DOWN && type != wxEVT_CHAR)
            return Event_Skip;
        const int key = static_cast<wxKeyEvent&>(event).GetKeyCode();
        if (key != WXK_RETURN && key != WXK_NUMPAD_ENTER && key != WXK_ESCAPE)
            return Event_Skip;
        // Climbs from the control with the event to its ancestors, so a key pressed in a nested
        // editor is matched to the page around it. The climb ends at the top-level window, leaving
        // other windows' keys alone.
        for (auto* w = dynamic_cast<wxWindow*>(event.GetEventObject()); w; w = w->GetParent()) {
            if (pages.count(w))
                return Event_Processed;
            if (w->IsTopLevel())
                break;
        }
        return Event_Skip;
    }
    std::set<wxWindow*> pages;
};

// One filter is shared by all watched pages. It exists only while at least one page is registered.
PageKeyFilter* keyFilter = nullptr;

// (Re)installs the filter so that it is asked before every filter added so far.
void WatchPageKeys(wxWindow* page)
{
    if (!keyFilter)
        keyFilter = new PageKeyFilter;
    else
        wxEvtHandler::RemoveFilter(keyFilter);
    wxEvtHandler::AddFilter(keyFilter);
    keyFilter->pages.insert(page);
}

// Harmless for a page that was never registered, such as the SMS page or one whose setup failed.
void ForgetPageKeys(wxWindow* page)
{
    if (!keyFilter)
        return;
    keyFilter->pages.erase(page);
    if (keyFilter->pages.empty()) {
        // wxWidgets keeps a pointer to an added filter, so it must be removed before it is
        // deleted.
        wxEvtHandler::RemoveFilter(keyFilter);
        delete keyFilter;
        keyFilter = nullptr;
    }
}

} // namespace

// ---- CConfigPage

CConfigPage::CConfigPage(Page page) : page_(page) {}

CConfigPage::~CConfigPage() = default;

wxWindow* CConfigPage::Create(wxWindow* parent)
{
    platform::ui::AssertUiThread();
    if (wxPanel* old = window_.get())
        old->Destroy();
    auto* panel = new wxPanel;
    if (!platform::ui::LoadPanelTemplate(*panel, parent, TemplateId())) {
        delete panel;
        return nullptr;
    }
    window_ = panel;
    filled_.clear();
    panel->Bind(wxEVT_DESTROY, [this, panel](wxWindowDestroyEvent& event) {
        event.Skip();
        if (event.GetWindow() != panel)
            return;
        ForgetPageKeys(panel);
        if (window_.get() == panel || !window_)
            OnWindowGone();
    });
    for (wxWindow* child : panel->GetChildren())
        if (auto* edit = dynamic_cast<wxTextCtrl*>(child); edit && DigitsOnly(page_, static_cast<int>(edit->GetId())))
            edit->SetValidator(wxTextValidator(wxFILTER_DIGITS));
    if (!OnInitDialog()) {
        std::fprintf(stderr, "page template %d lacks a control\n", TemplateId());
        panel->Destroy();
        return nullptr;
    }
    if (page_ != Page::PhoneNum)   // the SMS page leaves Enter and Escape to the dialog
        WatchPageKeys(panel);
    return panel;
}

wxWindow* CConfigPage::Control(int id) const
{
    platform::ui::AssertUiThread();
    wxPanel* panel = window_.get();
    return panel ? platform::ui::FindControl(panel, id) : nullptr;
}

void CConfigPage::SetPageTexts()
{
    platform::ui::AssertUiThread();
    if (platform::ui::Chinese())
        return;
    for (const ControlText& t : PageTexts(page_))
        platform::ui::SetControlLabel(window_.get(), t.id, wxString::FromUTF8(t.text.en));
}

void CConfigPage::FillCombos()
{
    platform::ui::AssertUiThread();
    for (int id : FilledCombos(page_)) {
        auto* combo = dynamic_cast<wxComboBox*>(Control(id));
        if (!combo)
            continue;
        combo->Clear();
        for (const BilingualText& t : ComboEntries(page_, id))
            combo->Append(platform::ui::Tr(t.zh, t.en));
        combo->SetSelection(wxNOT_FOUND);
        combo->ChangeValue(wxString());
    }
}

void CConfigPage::Fill(const ConfigItem table[kConfigItemCount])
{
    platform::ui::AssertUiThread();
    if (!window_)
        return;
    for (const MapEntry* e : PageEntries(page_))
        ShowEntry(*e, table[e->item].value);
}

// Shows one stored value in its grid cell, combo box or edit box. Entries of another page are
// ignored, and so is the call when there is no window.
void CConfigPage::ShowEntry(const MapEntry& entry, std::string_view storedGbk)
{
    platform::ui::AssertUiThread();
    if (!window_ || entry.page != page_)
        return;
    const Shown shown = ShowValue(entry, storedGbk, platform::ui::Chinese());
    // Keep leaves both the control and the remembered text untouched.
    if (shown.what == Shown::What::Keep)
        return;
    // Pairs the displayed UTF-8 text with the exact GBK bytes it came from, for the comparison in
    // Read.
    if (entry.kind == Kind::Text || entry.kind == Kind::Number)
        filled_[entry.item] = {shown.text, std::string(storedGbk)};
    // For a grid entry, control is a row number rather than a window id; values stand in column 1.
    if (entry.gridCell) {
        if (CListCtrlEx* g = Grid(); g && shown.what == Shown::What::Text)
            g->SetItemText(entry.control, 1, wxString::FromUTF8(shown.text));
        return;
    }
    wxWindow* w = Control(entry.control);
    if (auto* combo = dynamic_cast<wxComboBox*>(w)) {
        if (shown.what == Shown::What::Selection) {
            // A stored selection outside the list blanks the box instead of leaving the previous
            // choice visible.
            if (shown.selection >= 0 && shown.selection < static_cast<int>(combo->GetCount()))
                combo->SetSelection(shown.selection);
            else {
                combo->SetSelection(wxNOT_FOUND);
                combo->ChangeValue(wxString());
            }
        } else {
            combo->ChangeValue(wxString::FromUTF8(shown.text));
        }
    } else if (auto* edit = dynamic_cast<wxTextCtrl*>(w)) {
        // ChangeValue sends no text event, so filling a page does not look like typing by the
        // user.
        edit->ChangeValue(wxString::FromUTF8(shown.text));
    }
}

ControlContent CConfigPage::Read(const MapEntry& entry) const
{
    platform::ui::AssertUiThread();
    ControlContent c;
    if (!window_ || entry.page != page_)
        return c;
    if (entry.gridCell) {
        if (CListCtrlEx* g = Grid())
            c.text = g->GetItemText(entry.control, 1).utf8_string();
    } else {
        wxWindow* w = Control(entry.control);
        if (auto* combo = dynamic_cast<wxComboBox*>(w)) {
            c.text = combo->GetValue().utf8_string();
            c.selection = combo->GetSelection();
        } else if (auto* edit = dynamic_cast<wxTextCtrl*>(w)) {
            c.text = edit->GetValue().utf8_string();
        }
    }
    // The original bytes go along only while the text still equals what was shown. Text edited and
    // then typed back to the same characters counts as unchanged.
    if (auto it = filled_.find(entry.item); it != filled_.end() && it->second.first == c.text)
        c.filledGbk = it->second.second;
    return c;
}

// The results follow the order of PageEntries, one for each entry, so they can be matched by
// position.
std::vector<ControlContent> CConfigPage::ReadAll() const
{
    platform::ui::AssertUiThread();
    std::vector<ControlContent> out;
    for (const MapEntry* e : PageEntries(page_))
        out.push_back(Read(*e));
    return out;
}

// ---- the seven pages together

CConfigPage& PageObject(Page page)
{
    switch (page) {
    case Page::IoInput: return IoInputPage;
    case Page::IoOutput: return IoOutputPage;
    case Page::Adc: return AdcPage;
    case Page::RtuSet: return RtuSetPage;
    case Page::Modbus: return ModbusPage;
    case Page::DtuBase: return DtuBasePage;
    case Page::PhoneNum: return PhoneNumPage;
    }
    // Reached only by a value that is none of the enumerators.
    return IoInputPage;
}

std::array<Page, kPageCount> PageCreationOrder()
{
    return {Page::IoInput, Page::IoOutput, Page::Adc, Page::RtuSet, Page::Modbus, Page::DtuBase, Page::PhoneNum};
}

// Stops at the first page that fails; pages created before it remain with the parent.
bool CreateConfigPages(wxWindow* parent)
{
    for (Page page : PageCreationOrder())
        if (!PageObject(page).Create(parent))
            return false;
    return true;
}

void FillConfigPages(const ConfigItem table[kConfigItemCount])
{
    platform::ui::AssertUiThread();
    // The grids channel by channel, then the other pages.
    for (int ch = 0; ch < kGridChannels; ++ch)
        for (Page page : {Page::IoInput, Page::IoOutput, Page::Adc}) {
            // A row's channel is its row number divided by the rows per channel: with 10 rows per
            // channel, row 23 would belong to channel 2.
            const int per = GridRowsPerChannel(page);
            for (const MapEntry* e : PageEntries(page))
                if (e->control / per == ch)
                    PageObject(page).ShowEntry(*e, table[e->item].value);
        }
    for (Page page : {Page::RtuSet, Page::Modbus, Page::DtuBase, Page::PhoneNum})
        PageObject(page).Fill(table);
}

ControlContent ReadEntry(const MapEntry& entry)
{
    platform::ui::AssertUiThread();
    return PageObject(entry.page).Read(entry);
}

// Here n is a position in WriteOrder, not an item number. False means either that n is out of
// range or that this entry has nothing to write, so a caller looping over n must take the end from
// the order's size. Both outputs stay unchanged on false.
bool MakeWriteEntry(int n, const ConfigItem table[kConfigItemCount], int& item, std::string& gbkValue)
{
    platform::ui::AssertUiThread();
    const auto order = WriteOrder();
    if (n < 0 || n >= static_cast<int>(order.size()))
        return false;
    const MapEntry& e = *order[static_cast<size_t>(n)];
    // The stored table value goes in beside the control's content, so the decision can depend on
    // both.
    auto value = ValueToWrite(e, ReadEntry(e), table[e.item].value, platform::ui::Chinese());
    if (!value)
        return false;
    item = e.item;
    gbkValue = std::move(*value);
    return true;
}

// Items without an entry on any page are silently ignored.
void ShowItemValue(int item, std::string_view gbkValue)
{
    platform::ui::AssertUiThread();
    if (const MapEntry* e = EntryForItem(item))
        PageObject(e->page).ShowEntry(*e, gbkValue);
}

} // namespace remoteconfig

// The three property-grid pages: digital inputs, outputs, analog inputs.
#include "remoteconfig/ConfigPages.h"

#include "platform/ui/Tr.h"
#include "platform/ui/UiThreadCheck.h"
#include "remoteconfig/ids/GridPageIds.h"

namespace remoteconfig {
namespace {

namespace id = ids::grid;

constexpr uint32_t kWhite = controls::Rgb(255, 255, 255);
constexpr uint32_t kBlack = controls::Rgb(0, 0, 0);
constexpr uint32_t kLabelBackground = controls::Rgb(240, 240, 240);
constexpr int kRowHeight = 20;
constexpr int kItemColumnWidth = 220;
constexpr int kValueColumnWidth = 160;

// The row of a cell in its channel block, or null outside the grid.
const GridRow* RowOf(Page page, int row)
{
    // The channels' blocks lie one after another, so dividing by the block length finds the
    // channel and the remainder finds the row within it. With 8 rows per channel, row 20 is row 4
    // of channel index 2. A page without a grid has length 0 and leaves at the check, before the
    // division.
    const int per = GridRowsPerChannel(page);
    if (per <= 0 || row < 0 || row >= per * kGridChannels)
        return nullptr;
    const auto rows = GridRows(page, row / per);
    const size_t k = static_cast<size_t>(row % per);
    // Guards the index should a row table be shorter than the length GridRowsPerChannel gives for
    // its page.
    return k < rows.size() ? &rows[k] : nullptr;
}

// Prepares the shared editor control for one cell of the value column. It returns 1 on every path,
// also when it leaves the editor untouched.
int InitCell(Page page, wxWindow** editor, int row, int column, CListCtrlEx* list)
{
    platform::ui::AssertUiThread();
    if (column != 1 || !editor || !*editor || !list)
        return 1;
    const GridRow* r = RowOf(page, row);
    if (!r)
        return 1;
    if (r->editor == RowEditor::Choice) {
        if (auto* combo = dynamic_cast<wxComboBox*>(*editor)) {
            // One combo box serves the choice rows of the whole grid, so the list of the row
            // edited before must go first.
            combo->Clear();
            if (r->choices)
                for (const BilingualText& t : r->choices->EditorTexts())
                    combo->Append(platform::ui::Tr(t.zh, t.en));
            // The box opens with nothing selected and no text. EndCell takes that state to mean
            // that the user chose nothing.
            combo->SetSelection(wxNOT_FOUND);
            combo->ChangeValue(wxString());
        }
    } else if (auto* edit = dynamic_cast<wxTextCtrl*>(*editor)) {
        edit->ChangeValue(list->GetItemText(row, 1));
    }
    return 1;
}

// Counterpart of InitCell: carries the editor's content into *text, the string that the list puts
// into the cell.
int EndCell(Page page, wxWindow** editor, int row, int column, wxString* text)
{
    platform::ui::AssertUiThread();
    if (column != 1 || !editor || !*editor || !text)
        return 1;
    const GridRow* r = RowOf(page, row);
    if (r && r->editor == RowEditor::Choice) {
        if (auto* combo = dynamic_cast<wxComboBox*>(*editor)) {
            const int selected = combo->GetSelection();
            // Without a selection *text keeps what the caller put there, so opening the box and
            // leaving it again does not blank the cell.
            if (selected != wxNOT_FOUND)
                *text = combo->GetString(static_cast<unsigned>(selected));
        }
    } else if (auto* edit = dynamic_cast<wxTextCtrl*>(*editor)) {
        *text = edit->GetValue();
    }
    return 1;   // whatever the accept flag: the list writes the text back
}

} // namespace

// Each page has its own pair of callbacks, which do no more than fix the Page argument. InitCell
// and EndCell need it to find the row's description.
int InitInputCellEditor(wxWindow** editor, int row, int column, wxString*, uintptr_t, CListCtrlEx* list, int)
{
    return InitCell(Page::IoInput, editor, row, column, list);
}
int EndInputCellEdit(wxWindow** editor, int row, int column, wxString* text, uintptr_t, CListCtrlEx*, int)
{
    return EndCell(Page::IoInput, editor, row, column, text);
}
int InitOutputCellEditor(wxWindow** editor, int row, int column, wxString*, uintptr_t, CListCtrlEx* list, int)
{
    return InitCell(Page::IoOutput, editor, row, column, list);
}
int EndOutputCellEdit(wxWindow** editor, int row, int column, wxString* text, uintptr_t, CListCtrlEx*, int)
{
    return EndCell(Page::IoOutput, editor, row, column, text);
}
int InitAnalogCellEditor(wxWindow** editor, int row, int column, wxString*, uintptr_t, CListCtrlEx* list, int)
{
    return InitCell(Page::Adc, editor, row, column, list);
}
int EndAnalogCellEdit(wxWindow** editor, int row, int column, wxString* text, uintptr_t, CListCtrlEx*, int)
{
    return EndCell(Page::Adc, editor, row, column, text);
}

bool CGridPage::OnInitDialog()
{
    platform::ui::AssertUiThread();
    choiceEditor = dynamic_cast<wxComboBox*>(Control(id::IdChoiceEditor));
    numberEditor = dynamic_cast<wxTextCtrl*>(Control(id::IdNumberEditor));
    textEditor = dynamic_cast<wxTextCtrl*>(Control(id::IdTextEditor));
    wxWindow* placeholder = Control(id::IdGrid);
    if (!choiceEditor || !numberEditor || !textEditor || !placeholder)
        return false;
    grid = new CListCtrlEx;
    if (!grid->Attach(placeholder)) {
        delete grid;
        grid = nullptr;
        return false;
    }
    // One pixel wide, 20 high: every row 20 pixels high.
    grid->SetRowHeight(kRowHeight);
    RunGridSetUp();
    grid->SetGridLines(true);
    return true;
}

void CGridPage::OnWindowGone()
{
    platform::ui::AssertUiThread();
    grid = nullptr;
    choiceEditor = nullptr;
    numberEditor = nullptr;
    textEditor = nullptr;
}

void CGridPage::SetUpGrid(EditInitCallback init, EditEndCallback end)
{
    platform::ui::AssertUiThread();
    if (!grid)
        return;
    using platform::ui::Tr;
    const Page page = Which();
    grid->ResetContent();
    grid->SetDefaultEditor(numberEditor);
    grid->InsertColumn(0, Tr(kGridItemHeading.zh, kGridItemHeading.en), wxLIST_FORMAT_LEFT, kItemColumnWidth);
    grid->InsertColumn(1, Tr(kGridValueHeading.zh, kGridValueHeading.en), wxLIST_FORMAT_LEFT, kValueColumnWidth);
    grid->SetColumnColors(0, kLabelBackground, kBlack);
    grid->SetColumnReadOnly(0);
    const int per = GridRowsPerChannel(page);
    for (int ch = 0; ch < kGridChannels; ++ch) {
        const int base = ch * per;
        const auto rows = GridRows(page, ch);
        grid->InsertItem(base, wxString::Format(Tr(rows[0].label.zh, rows[0].label.en), GridTitleNumber(page, ch)));
        grid->SetCellColors(base, 1, kWhite, kWhite);
        grid->SetCellReadOnly(base, 1);
        grid->SetCellColors(base, 0, kBlack, kWhite);
        for (int k = 1; k < per; ++k) {
            const BilingualText& label = rows[static_cast<size_t>(k)].label;
            grid->InsertItem(base + k, Tr(label.zh, label.en));
        }
        for (int k = 1; k < per; ++k) {
            const GridRow& r = rows[static_cast<size_t>(k)];
            wxWindow* editor = nullptr;
            switch (r.editor) {
            case RowEditor::Choice: editor = choiceEditor; break;
            case RowEditor::Number: editor = numberEditor; break;
            case RowEditor::Text: editor = textEditor; break;
            case RowEditor::None: break;
            }
            if (editor)
                grid->SetCellEditor(base + k, 1, init, end, editor);
            else
                grid->SetCellReadOnly(base + k, 1);   // the relays' expansion rows
        }
    }
}

void CIOInputConfig::FillInputList() { SetUpGrid(InitInputCellEditor, EndInputCellEdit); }

void CIOOutDlg::FillOutputList() { SetUpGrid(InitOutputCellEditor, EndOutputCellEdit); }

void CADCDlg::InitAnalogGrid() { SetUpGrid(InitAnalogCellEditor, EndAnalogCellEdit); }

} // namespace remoteconfig

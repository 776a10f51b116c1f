// Every template in resources/dialogs, in both languages: each label, button, check box,
// group box, edit and drop-down shows its whole text (the longest entry of every list, an
// eight-digit device ID in the device fields), and every control lies inside the window
// that holds it. Templates whose window class is known here are made by that class, so
// they carry the texts of each language; the others are measured with the texts of their
// file. The main window is measured with its five pages in place, one tab at a time.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xml/xml.h>

#include "MainWindowAccess.h"
#include "WxTestEnvironment.h"
#include "console/ui/CenterCount.h"
#include "console/ui/ConfigDlg.h"
#include "console/ui/DataPages.h"
#include "console/ui/QueryDlg.h"
#include "console/ui/SetDlg.h"
#include "console/ui/UpdateDlg.h"
#include "console/ui/UpgradeDlg.h"
#include "console/ui/VeltrimDlg.h"
#include "console/ui/ids/AlarmDlgIds.h"
#include "console/ui/ids/CenterCountIds.h"
#include "console/ui/ids/ConfigDlgIds.h"
#include "console/ui/ids/MainWindowIds.h"
#include "console/ui/ids/PasswordDlgIds.h"
#include "console/ui/ids/QueryDlgIds.h"
#include "console/ui/ids/SetDlgIds.h"
#include "console/ui/ids/ShowDlgIds.h"
#include "console/ui/ids/UpdateDlgIds.h"
#include "console/ui/ids/UpgradeDlgIds.h"
#include "controls/ChartDialogIds.h"
#include "controls/SpectrumAnalyzer.h"
#include "platform/ui/Resources.h"
#include "protocol/Text.h"
#include "remoteconfig/ConfigPages.h"
#include "remoteconfig/PageMapping.h"
#include "remoteconfig/RemoteConfig.h"
#include "tests/fixtures/LoopbackPort.h"
#include "tests/ui/remoteconfig/ConfigAccess.h"

namespace fs = std::filesystem;

namespace {

namespace ids = console::ids;

// (template, the control's name in the template file)
std::pair<int, std::string> Field(int templateId, int control) { return {templateId, std::to_string(control)}; }

// Texts a field must hold beyond what it shows at start-up: (template, control) -> texts.
const std::map<std::pair<int, std::string>, std::vector<const char*>> kFieldNeeds = {
    {Field(ids::configdlg::kTemplate, ids::configdlg::IdDeviceCombo), {"12345678"}},  // device ID
    {Field(ids::updatedlg::kTemplate, ids::updatedlg::IdDeviceCombo), {"12345678"}},  // device ID
    {Field(ids::querydlg::kTemplate, ids::querydlg::IdDeviceIdEdit), {"12345678"}},   // device ID, and the counter's largest value
    {Field(ids::querydlg::kTemplate, ids::querydlg::IdCounterEdit), {"4294967295"}},
    {Field(remoteconfig::ids::dialog::kTemplate, remoteconfig::ids::dialog::IdDeviceIdEdit), {"12345678"}},
    {Field(ids::updatedlg::kTemplate, ids::updatedlg::IdPeriodEdit1), {"70000"}},     // square-wave periods
    {Field(ids::updatedlg::kTemplate, ids::updatedlg::IdPeriodEdit2), {"70000"}},
    {Field(ids::updatedlg::kTemplate, ids::updatedlg::IdPeriodEdit3), {"70000"}},
    {Field(ids::updatedlg::kTemplate, ids::updatedlg::IdPeriodEdit4), {"70000"}},
    {Field(ids::centercount::kTemplate, ids::centercount::IdDeviceCountEdit), {"65001"}},  // counters and the port
    {Field(ids::centercount::kTemplate, ids::centercount::IdOnlineCountEdit), {"65001"}},
    {Field(ids::centercount::kTemplate, ids::centercount::IdReturnRecordCountEdit), {"65001"}},
    {Field(ids::centercount::kTemplate, ids::centercount::IdAlarmRecordCountEdit), {"65001"}},
    {Field(ids::centercount::kTemplate, ids::centercount::IdPortEdit), {"65535"}},
    {Field(ids::centercount::kTemplate, ids::centercount::IdServiceModeEdit), {"TCP", "UDP"}},
};

// One finding. `where` is the control's name, with a suffix when the height or an edge is meant;
// `need` and `have` are pixels. `text` stays empty when a control lies outside its holder.
struct Misfit {
    std::string where, text;
    int need, have;
};

std::string Utf8(const wxString& s) { return s.utf8_string(); }

// The natural width rather than the minimum: a label allowed to wrap or ellipsize reports a
// minimum smaller than its whole text, and a cut text would then pass.
int NaturalWidth(GtkWidget* w)
{
    gint minimum = 0, natural = 0;
    gtk_widget_get_preferred_width(w, &minimum, &natural);
    return natural;
}

// The size a text takes in a widget's font.
wxSize TextSize(GtkWidget* w, const wxString& text)
{
    // The layout comes from the widget itself, so it carries the widget's own font and scale. The
    // caller owns the new layout and must release it after reading the size.
    PangoLayout* layout = gtk_widget_create_pango_layout(w, text.utf8_str());
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    return {width, height};
}

// Finds the widget that draws a control's caption by descending from its outer widget, depth
// first. Returns null when nothing below it is a label.
GtkWidget* LabelInside(GtkWidget* w)
{
    if (!w)
        return nullptr;
    if (GTK_IS_LABEL(w))
        return w;
    // Must be asked before GTK_IS_BIN: a GtkFrame is also a GtkBin, but its child is the content
    // of the box, while the title is a separate label widget.
    if (GTK_IS_FRAME(w))
        return gtk_frame_get_label_widget(GTK_FRAME(w));
    if (GTK_IS_BIN(w))
        return LabelInside(gtk_bin_get_child(GTK_BIN(w)));
    if (GTK_IS_CONTAINER(w)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(w));
        GtkWidget* found = nullptr;
        for (GList* c = children; c && !found; c = c->next)
            found = LabelInside(GTK_WIDGET(c->data));
        // The list belongs to the caller, the widgets in it do not; only the list is freed.
        g_list_free(children);
        return found;
    }
    return nullptr;
}

// Finds the GtkEntry that holds the editable text: a single-line text control is one itself, a
// combo box is a GtkBin with the entry as its child. Null for other widgets.
GtkWidget* EntryInside(GtkWidget* w)
{
    if (!w)
        return nullptr;
    if (GTK_IS_ENTRY(w))
        return w;
    if (GTK_IS_BIN(w))
        return EntryInside(gtk_bin_get_child(GTK_BIN(w)));
    return nullptr;
}

// Gathers the misfits of one template in one language. It compares against the sizes GTK has
// allocated, so the window must be shown and the event loop run before Walk is called; earlier the
// allocations are not final.
class Measure {
public:
    Measure(int templateId, std::string language) : id_(templateId), language_(std::move(language)) {}

    // Every shown control below `top`; `holder` is where each must lie.
    void Walk(wxWindow* top)
    {
        for (wxWindow* c : top->GetChildren()) {
            // A hidden control ends the descent, so its children are skipped with it. A top-level
            // child is a window of its own and need not lie inside its parent.
            if (!c->IsShown() || c->IsTopLevel())
                continue;
            Control(c);
            Contained(c, top);
            // The notebook itself is checked, but its pages are not entered: MeasureMainWindow
            // selects each tab and walks that page directly.
            if (!dynamic_cast<wxNotebook*>(c))
                Walk(c);
        }
    }

    // Collects the texts a control may have to show and compares each with the room that draws it.
    // Entries fall through to the common part at the end; drop-downs and captions are settled in
    // their own branch, and other kinds of control are left alone.
    void Control(wxWindow* c)
    {
        const std::string name = Utf8(c->GetName());
        std::vector<wxString> texts;
        GtkWidget* area = nullptr;
        bool entry = false;
        // Asked before wxChoice because under wxGTK wxComboBox derives from it; in the other order
        // an editable combo would be measured as a plain drop-down.
        if (auto* combo = dynamic_cast<wxComboBox*>(c)) {
            for (unsigned i = 0; i < combo->GetCount(); ++i)
                texts.push_back(combo->GetString(i));
            // The value in the entry may be typed or set without being one of the list's items, so
            // it is measured as well.
            texts.push_back(combo->GetValue());
            area = EntryInside(c->GetHandle());
            entry = true;
        } else if (auto* choice = dynamic_cast<wxChoice*>(c)) {
            for (unsigned i = 0; i < choice->GetCount(); ++i)
                texts.push_back(choice->GetString(i));
            // The child of the combo widget is the part that shows the chosen item. Its width
            // leaves out the arrow, so every item is held against the room really left for text.
            GtkWidget* view = gtk_bin_get_child(GTK_BIN(c->GetHandle()));
            if (view)
                for (const auto& t : texts)
                    Fits(name, t, TextSize(view, t).x, gtk_widget_get_allocated_width(view));
            return;
        } else if (auto* text = dynamic_cast<wxTextCtrl*>(c)) {
            if (text->IsMultiLine())
                return;  // it scrolls
            texts.push_back(text->GetValue());
            area = EntryInside(c->GetHandle());
            entry = true;
        } else if (dynamic_cast<wxStaticText*>(c) || dynamic_cast<wxButton*>(c) || dynamic_cast<wxCheckBox*>(c) ||
                   dynamic_cast<wxRadioButton*>(c) || dynamic_cast<wxStaticBox*>(c)) {
            GtkWidget* label = LabelInside(c->GetHandle());
            if (!label || c->GetLabel().empty())
                return;
            ++measured_;
            const int have = gtk_widget_get_allocated_width(label);
            // The height is asked for the width the label really got, so wrapped lines count. A
            // caption that breaks into two lines of 17 pixels needs 34; in a label 17 pixels high
            // it is reported, although its width is fine.
            gint minH = 0, natH = 0;
            gtk_widget_get_preferred_height_for_width(label, have, &minH, &natH);
            // A label that breaks its text into lines needs the height of those lines.
            if (!GTK_IS_LABEL(label) || !gtk_label_get_line_wrap(GTK_LABEL(label)))
                Fits(name, c->GetLabel(), NaturalWidth(label), have);
            Fits(name + " (height)", c->GetLabel(), natH, gtk_widget_get_allocated_height(label));
            return;
        } else {
            return;
        }
        // The key is the template number plus the control's name as a string of digits. The extra
        // texts are added to those already shown, so the service mode field is measured with both
        // "TCP" and "UDP" whatever it holds now.
        if (auto it = kFieldNeeds.find({id_, name}); it != kFieldNeeds.end())
            for (const char* t : it->second)
                texts.push_back(wxString::FromUTF8(t));
        if (!entry || !area)
            return;
        GdkRectangle box{};
        // The text area is smaller than the entry's allocation, which also covers border and
        // padding; comparing with the allocation would accept texts whose ends are hidden.
        gtk_entry_get_text_area(GTK_ENTRY(area), &box);
        for (const auto& t : texts) {
            // An empty value has nothing to cut off, and it must not raise the count of measured
            // texts.
            if (t.empty())
                continue;
            ++measured_;
            const wxSize size = TextSize(area, t);
            Fits(name, t, size.x, box.width);
            Fits(name + " (height)", t, size.y, box.height);
        }
    }

    // GetRight and GetBottom name the last pixel inside the rectangle, hence the >= and the + 1.
    // In a holder 100 wide, a control at x 10 with width 90 ends at pixel 99 and fits; with width
    // 91 it ends at 100 and is reported as needing 101.
    void Contained(wxWindow* c, wxWindow* holder)
    {
        const wxRect r = c->GetRect();
        const wxSize room = holder->GetClientSize();
        if (r.GetRight() >= room.x)
            misfits_.push_back({Utf8(c->GetName()) + " right edge in " + Utf8(holder->GetName()), "", r.GetRight() + 1, room.x});
        if (r.GetBottom() >= room.y)
            misfits_.push_back({Utf8(c->GetName()) + " bottom edge in " + Utf8(holder->GetName()), "", r.GetBottom() + 1, room.y});
    }

    // An exact fit is accepted; only a need greater than the room is recorded.
    void Fits(const std::string& name, const wxString& text, int need, int have)
    {
        if (need > have)
            misfits_.push_back({name, Utf8(text), need, have});
    }

    // One line per misfit, and an empty string when there is none; the test's final check relies
    // on that.
    std::string Report() const
    {
        std::ostringstream out;
        for (const auto& m : misfits_)
            out << "  template " << id_ << " (" << language_ << ") control " << m.where << " \"" << m.text
                << "\": needs " << m.need << " px, has " << m.have << "\n";
        return out.str();
    }
    const std::vector<Misfit>& Misfits() const { return misfits_; }
    int Measured() const { return measured_; }

private:
    int id_;
    std::string language_;
    std::vector<Misfit> misfits_;
    // Counts the captions and entry texts compared, not the items of plain drop-downs. The test
    // demands a minimum, so a run that finds no controls cannot pass with an empty report.
    int measured_ = 0;
};

// The template's top object: its class and whether a class of the program makes it.
std::string TopClass(const fs::path& file)
{
    wxXmlDocument doc;
    if (!doc.Load(wxString::FromUTF8(file.string()), "UTF-8") || !doc.GetRoot())
        return {};
    // The first object element below the root is the window itself. An unreadable file or one
    // without such an element gives an empty string, which MakeFromFile handles as a panel.
    for (wxXmlNode* n = doc.GetRoot()->GetChildren(); n; n = n->GetNext())
        if (n->GetType() == wxXML_ELEMENT_NODE && n->GetName() == "object")
            return Utf8(n->GetAttribute("class"));
    return {};
}

// Constructs and creates in one go, for classes that need nothing set in between. When Create
// fails the object is destroyed and null returned, and the test then turns to the template file.
template <class T>
wxWindow* Made(wxWindow* frame)
{
    auto* window = new T();
    if (window->Create(frame))
        return window;
    window->Destroy();
    return nullptr;
}

// Makes the window of template `id` as the program does, as a child of `frame` (pages)
// or owned by it (dialogs). Null when no class of the program is known for it here.
wxWindow* MakeKnown(int id, wxWindow* frame)
{
    switch (id) {
    case ids::setdlg::kTemplate: return Made<console::CSetDlg>(frame);
    case ids::configdlg::kTemplate: return Made<console::CConfigDlg>(frame);
    case ids::showdlg::kTemplate: return Made<console::CShowDlg>(frame);
    case ids::updatedlg::kTemplate: return Made<console::CUpdateDlg>(frame);
    case ids::querydlg::kTemplate: {
        auto* d = new console::CQueryDlg();
        // The device ID has to be handed over between construction and Create, which is why this
        // dialog and the upgrade dialog do not go through Made.
        d->SetDeviceId("12345678");
        return d->Create(frame) ? d : nullptr;
    }
    case ids::upgradedlg::kTemplate: {
        auto* d = new console::CUpgradeDlg();
        d->SetDeviceId("12345678");
        return d->Create(frame) ? d : nullptr;
    }
    case ids::passworddlg::kTemplate: return Made<console::CPasswordDlg>(frame);
    case ids::centercount::kTemplate: return Made<console::CCenterCount>(frame);
    // This class takes its parent in the constructor and has no separate Create step here.
    case controls::ids::chartdialog::kTemplate: return new CPicShowDlg(frame);
    case ids::alarmdlg::kTemplate: return Made<console::CAlarmDlg>(frame);
    default: break;
    }
    // The pages of the remote configuration are looked up backwards: each page value from 0 to 6
    // is asked for its template number until one equals `id`. No match means the class is not
    // known here.
    for (int i = 0; i < 7; ++i) {
        const auto page = static_cast<remoteconfig::Page>(i);
        if (remoteconfig::PageTemplate(page) == id)
            return remoteconfig::PageObject(page).Create(frame);
    }
    return nullptr;
}

// Loads the bare template without a program class. Everything but "wxDialog" is tried as a panel,
// and an object whose template does not load is deleted here, so the caller gets a loaded window
// or null.
wxWindow* MakeFromFile(int id, const std::string& topClass, wxWindow* frame)
{
    if (topClass == "wxDialog") {
        auto* d = new wxDialog();
        if (platform::ui::LoadDialogTemplate(*d, frame, id))
            return d;
        delete d;
        return nullptr;
    }
    auto* p = new wxPanel();
    if (platform::ui::LoadPanelTemplate(*p, frame, id))
        return p;
    delete p;
    return nullptr;
}

// `locale` goes into LC_ALL and `flag` into protocol::LanguageFlag before a round's windows are
// made. `name` labels reports and screenshots and is the key of the main window's size, so the
// final checks must use the same spelling.
struct Language {
    const char* name;
    const char* locale;
    uint8_t flag;
};
const Language kLanguages[] = {{"Chinese", "zh_CN.UTF-8", 1}, {"English", "en_US.UTF-8", 0}};

// Returns its results through references because the ASSERT macros need a void function. A failed
// ASSERT leaves only this function: the test goes on with the next template, and the window size
// stays at zero.
void MeasureMainWindow(const Language& lang, std::string& report, int& measured, wxSize& windowSize)
{
    consoletest::ProgramWindow program;
    ASSERT_TRUE(program.Open("fit"));
    ASSERT_TRUE(program.initialised);
    console::CVeltrimDlg* w = program.window;
    consoletest::Pump(300);
    windowSize = w->GetSize();
    wxNotebook* tabs = consoletest::Ui(w).pageTab;
    for (size_t tab = 0; tab < tabs->GetPageCount(); ++tab) {
        // A page gets its final layout once it is the selected one and the event loop has run, so
        // each tab is chosen and pumped before its controls are measured.
        tabs->SetSelection(tab);
        consoletest::Pump(150);
        Measure m(ids::mainwindow::kTemplate, lang.name);
        m.Walk(tabs->GetPage(tab));
        report += m.Report();
        measured += m.Measured();
        consoletest::SaveScreenshot(w, "fit-main-tab" + std::to_string(tab) + "-" + lang.name);
    }
}

// The remote-configuration dialog runs modally: it is measured from inside its loop.
void MeasureRemoteConfig(const Language& lang, std::string& report, int& measured)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "remote configuration");
    frame->Show();
    remoteconfig::CRemoteConfig dialog;
    dialog.SetDeviceId("12345678");
    bool seen = false;
    // Queued before DoModal, which blocks until the dialog ends; the call then runs from the modal
    // loop. The locals captured by reference are still alive at that time.
    wxTheApp->CallAfter([&] {
        consoletest::PumpUntil([&] { return TestParts(dialog).window && TestParts(dialog).window->IsShown(); }, 3000);
        consoletest::Pump(200);
        if (!TestParts(dialog).window)
            return;
        seen = true;
        Measure m(remoteconfig::CRemoteConfig::kTemplate, lang.name);
        m.Walk(TestParts(dialog).window);
        report += m.Report();
        measured += m.Measured();
        consoletest::SaveScreenshot(TestParts(dialog).window, std::string("fit-146-") + lang.name);
        // Ends the modal loop so that DoModal below returns. Everything that needs the window, the
        // screenshot included, has to come before this.
        TestParts(dialog).window->EndModal(wxID_CANCEL);
    });
    dialog.DoModal(frame);
    // Without this check a dialog that never appeared would add nothing to the report and look
    // like one without misfits.
    EXPECT_TRUE(seen) << "the remote-configuration dialog did not open";
    frame->Destroy();
    consoletest::Pump(30);
}

TEST(TemplateFit, EveryTemplateShowsEveryTextWholeInBothLanguages)
{
    std::vector<std::pair<int, fs::path>> templates;
    for (const auto& e : fs::directory_iterator(fs::path(TESSALY_TEST_RESOURCES) / "dialogs")) {
        if (e.path().extension() != ".xrc")
            continue;
        const std::string stem = e.path().stem().string();
        // Only files named by a number are templates: "146.xrc" gives 146, a name with letters is
        // passed over. The test for an empty stem is needed because all_of holds for an empty
        // range and stoi would then throw.
        if (!stem.empty() && std::all_of(stem.begin(), stem.end(), ::isdigit))
            templates.emplace_back(std::stoi(stem), e.path());
    }
    // Directory order is unspecified; sorting by number keeps the order of windows and report
    // lines the same from run to run.
    std::sort(templates.begin(), templates.end());
    ASSERT_FALSE(templates.empty());

    // Misfits of all templates and both languages are collected here and judged once at the end,
    // so one run shows them all instead of stopping at the first.
    std::string report;
    int measured = 0;
    std::map<std::string, wxSize> mainWindowSize;
    std::vector<int> fileTextsOnly;
    for (const auto& lang : kLanguages) {
        // The locale and the language flag are set before any window of this round exists, since
        // the windows are made anew for each language and take their texts while being made.
        setenv("LC_ALL", lang.locale, 1);
        protocol::LanguageFlag = lang.flag;
        for (const auto& [id, path] : templates) {
            SCOPED_TRACE("template " + std::to_string(id) + " " + lang.name);
            if (id == ids::mainwindow::kTemplate) {
                MeasureMainWindow(lang, report, measured, mainWindowSize[lang.name]);
                continue;
            }
            if (id == remoteconfig::CRemoteConfig::kTemplate) {
                MeasureRemoteConfig(lang, report, measured);
                continue;
            }
            auto* frame = new wxFrame(nullptr, wxID_ANY, "template " + std::to_string(id));
            wxWindow* window = MakeKnown(id, frame);
            if (!window) {
                // Noted in the English round only, so each number appears once in the list.
                if (lang.flag == 0)
                    fileTextsOnly.push_back(id);
                window = MakeFromFile(id, TopClass(path), frame);
            }
            ASSERT_NE(window, nullptr) << "template " << id << " does not load";
            wxWindow* shown = window;
            if (window->IsTopLevel()) {
                window->Show();
            } else {
                // A wxFrame stretches its only child over its client area. Giving the frame the
                // page's size first keeps the page at the size its template asks for; otherwise
                // the measurement would be of a stretched or squeezed page.
                frame->SetClientSize(window->GetSize());
                window->Move(0, 0);
                window->Show();
                frame->Show();
                shown = frame;
            }
            // GTK allocates sizes while the event loop runs; measuring right after Show would read
            // sizes that are not final.
            consoletest::Pump(150);
            Measure m(id, lang.name);
            m.Walk(window);
            report += m.Report();
            measured += m.Measured();
            consoletest::SaveScreenshot(shown, "fit-" + std::to_string(id) + "-" + lang.name);
            // A dialog is destroyed on its own; a page is a child of the frame and goes with it.
            if (window->IsTopLevel())
                window->Destroy();
            frame->Destroy();
            // Destroying a top-level window is deferred to the event loop, so a short run lets it
            // go before the next template opens.
            consoletest::Pump(30);
        }
    }
    EXPECT_GT(measured, 100);
    // One size for the main window in both languages.
    EXPECT_EQ(mainWindowSize["Chinese"], mainWindowSize["English"]);
    // Two main windows that never opened would both have size zero and count as equal; this rules
    // that out.
    EXPECT_GT(mainWindowSize["Chinese"].x, 0);
    EXPECT_TRUE(report.empty()) << "texts cut off or controls outside their window:\n" << report;
    if (!fileTextsOnly.empty()) {
        std::string ids;
        for (int id : fileTextsOnly)
            ids += " " + std::to_string(id);
        // Recorded in the test's result for information: these templates were measured, but with
        // the texts of their files in both rounds, and that does not fail the test.
        RecordProperty("measured_with_file_texts_only", ids);
    }
}

} // namespace

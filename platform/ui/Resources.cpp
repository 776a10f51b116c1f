/*
 * Finds the resource directory and reads dialog templates, strings, images and icons from it. A
 * template passes through LoadInto: LoadFile parses the file on first use, sets its fonts, turns
 * dialog units into pixels and registers a copy with wxXmlResource, from which the window is built
 * before its size and labels are adjusted. DialogBase supplies the font measure behind every unit
 * conversion, for templates and for callers placing controls themselves. Parsed files, measured
 * fonts and the set-up flag live in statics without a lock, so loading and measuring belong on the
 * UI thread.
 */
#include "platform/ui/Resources.h"

#include "platform/sys/Library.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>

#include <gtk/gtk.h>

#include <wx/dcscreen.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/stattext.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>

#ifndef TESSALY_SOURCE_RESOURCES
// Last resort of ResourceDirectory; a relative value such as this one is resolved against the
// working directory.
#define TESSALY_SOURCE_RESOURCES "resources"
#endif

namespace platform::ui {
namespace {

// An empty string means no override. Being local to the function, it exists even if a static
// initialiser elsewhere asks first.
std::string& OverrideDir()
{
    static std::string dir;
    return dir;
}

bool IsDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The templates' layouts expect controls with the thin frames of the desktop they were
// drawn for: an edit or a drop-down 12 dialog units high holds one line of text, a tab
// strip takes about a line. The toolkit's own theme pads its controls far more, which cuts
// off their texts; these rules give the controls the frames the layouts mean.
constexpr const char* kTemplateControlStyle = R"(
entry { min-height: 0; padding: 1px 3px; }
button { min-height: 0; min-width: 0; padding: 1px 4px; }
combobox button { padding: 0 2px; }
combobox entry { padding: 1px 3px; }
checkbutton, radiobutton { min-height: 0; padding: 0; }
spinbutton button { min-height: 0; min-width: 0; padding: 0 1px; }
notebook > header > tabs > tab { min-height: 0; padding: 3px 6px; }
notebook > header > tabs > arrow { min-height: 0; min-width: 0; padding: 0 2px; }
)";

// The rules apply to the whole screen, so they reach all GTK windows of the program, not just
// those built from templates. Without a display there is no screen and nothing is installed.
void InstallTemplateControlStyle()
{
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen)
        return;
    GtkCssProvider* provider = gtk_css_provider_new();
    GError* error = nullptr;
    if (gtk_css_provider_load_from_data(provider, kTemplateControlStyle, -1, &error))
        gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    else
        std::fprintf(stderr, "control style not loaded: %s\n", error ? error->message : "?");
    if (error)
        g_error_free(error);
    // The screen holds its own reference to the provider, so ours can go.
    g_object_unref(provider);
}

// XRC handlers have to exist before a template is built and image handlers before a PNG is read,
// so LoadFile and LoadResImage both start here. Calls after the first return at once.
void InitHandlers()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    wxInitAllImageHandlers();
    wxXmlResource::Get()->InitAllHandlers();
    InstallTemplateControlStyle();
}

// Looks at direct children only and returns the first match; text and comment nodes are passed
// over.
wxXmlNode* Child(wxXmlNode* parent, const wxString& name)
{
    for (wxXmlNode* n = parent->GetChildren(); n; n = n->GetNext())
        if (n->GetType() == wxXML_ELEMENT_NODE && n->GetName() == name)
            return n;
    return nullptr;
}

void SetChildText(wxXmlNode* parent, const wxString& name, const wxString& text)
{
    wxXmlNode* node = Child(parent, name);
    if (!node) {
        node = new wxXmlNode(wxXML_ELEMENT_NODE, name);
        parent->AddChild(node);
    }
    // RemoveChild only unlinks a node, so each one is deleted here. Emptying the element first
    // makes the new text its whole content.
    while (wxXmlNode* c = node->GetChildren()) {
        node->RemoveChild(c);
        delete c;
    }
    node->AddChild(new wxXmlNode(wxXML_TEXT_NODE, wxString(), text));
}

// Object "main" of /res/dialogs/5.xrc becomes "main@/res/dialogs/5.xrc".
wxString UniqueName(const wxString& name, const wxString& path) { return name + "@" + path; }

// "x,yd" in dialog units -> true with the two numbers.
bool ParseDialogUnits(const wxString& text, long& a, long& b)
{
    const wxString t = text.Strip(wxString::both);
    // A single d at the end covers both numbers: "120,14d" gives 120 and 14, while "120,14" is
    // refused as plain pixels. On failure `a` may already be set, so callers use the numbers only
    // after true.
    if (!t.EndsWith("d"))
        return false;
    const wxString body = t.BeforeLast('d');
    return body.BeforeFirst(',').Strip(wxString::both).ToLong(&a) && body.AfterFirst(',').Strip(wxString::both).ToLong(&b);
}

// Rounds to the nearest integer, halves away from zero, for a positive denominator. 6 * 7 / 4 is
// 10.5: (42 + 2) / 4 gives 11. Division truncates towards zero, so a negative product is negated,
// rounded and negated back, and -6 gives -11.
int MulDivRounded(long value, int numerator, int denominator)
{
    const long product = value * numerator;
    return static_cast<int>(product >= 0 ? (product + denominator / 2) / denominator
                                         : -((-product + denominator / 2) / denominator));
}

// Every "pos" and "size" below `node` given in dialog units becomes pixels with `base`, so
// that each template is measured with its own font (the toolkit would take the font of
// the top-level window instead, which differs by language).
void ConvertDialogUnits(wxXmlNode* node, const wxSize& base)
{
    for (wxXmlNode* n = node->GetChildren(); n; n = n->GetNext()) {
        if (n->GetType() != wxXML_ELEMENT_NODE)
            continue;
        if (n->GetName() == "object" || n->GetName() == "object_ref") {
            for (const char* what : {"pos", "size"}) {
                wxXmlNode* value = Child(n, what);
                long a = 0, b = 0;
                if (value && ParseDialogUnits(value->GetNodeContent(), a, b)) {
                    const wxSize px = DialogUnitsToPixels(base, static_cast<int>(a), static_cast<int>(b));
                    // The new text has no d, so XRC takes it as pixels and another pass would
                    // leave it alone.
                    SetChildText(n, what, wxString::Format("%d,%d", px.x, px.y));
                }
            }
            ConvertDialogUnits(n, base);
        }
    }
}

struct Loaded {
    wxString object;   // name of the top object in the resources
    wxString name;     // its name in the file
    wxString size;     // its "size" text as written
};

// Loads the file once into the XRC resources, with the top object's font set to the
// template font; returns the top object's name and size text.
bool LoadFile(const wxString& path, const wxString& wanted, Loaded& out)
{
    InitHandlers();
    // Keyed by path and kept for the program's life: a file changed on disk later is not read
    // again. A file enters the map only after every step has succeeded, so a failed one is tried
    // afresh at the next call.
    static std::map<wxString, wxXmlDocument*> loaded;
    auto it = loaded.find(path);
    wxXmlDocument* doc = nullptr;
    if (it == loaded.end()) {
        if (!IsFile(path.utf8_string())) {
            std::fprintf(stderr, "template file missing: %s\n", path.utf8_str().data());
            return false;
        }
        auto* fresh = new wxXmlDocument;
        if (!fresh->Load(path, "UTF-8") || !fresh->GetRoot()) {
            std::fprintf(stderr, "template file unreadable: %s\n", path.utf8_str().data());
            delete fresh;
            return false;
        }
        for (wxXmlNode* n = fresh->GetRoot()->GetChildren(); n; n = n->GetNext()) {
            if (n->GetType() != wxXML_ELEMENT_NODE || n->GetName() != "object")
                continue;
            wxXmlNode* font = Child(n, "font");
            if (!font) {
                font = new wxXmlNode(wxXML_ELEMENT_NODE, "font");
                n->AddChild(font);
            }
            if (!Child(font, "size"))
                SetChildText(font, "size", "9");
            // The face in the file is always replaced, while a size given there is kept, so the
            // text is drawn in the face that DialogBase measures.
            SetChildText(font, "face", TemplateFaceName());
            long points = 9;
            // A size that is no positive number is measured as 9 points.
            if (!Child(font, "size")->GetNodeContent().Strip(wxString::both).ToLong(&points) || points <= 0)
                points = 9;
            // Converts only what lies below the top object. Its own size keeps the d, by which
            // FixSize later recognises it.
            ConvertDialogUnits(n, DialogBase(TemplateFont(static_cast<int>(points))));
        }
        doc = fresh;
        // The resources keep their own copy, in which every top object's name is made unique
        // to this file (templates of different files may use the same object names); ours
        // answers the questions below.
        auto* forResources = new wxXmlDocument(*fresh);
        for (wxXmlNode* n = forResources->GetRoot()->GetChildren(); n; n = n->GetNext()) {
            if (n->GetType() != wxXML_ELEMENT_NODE || n->GetName() != "object")
                continue;
            const wxString unique = UniqueName(n->GetAttribute("name"), path);
            // AddAttribute appends without looking for an existing attribute, so the old name has
            // to go first.
            n->DeleteAttribute("name");
            n->AddAttribute("name", unique);
        }
        // wxXmlResource takes ownership of the document passed in, which is why only `fresh` is
        // deleted on failure.
        if (!wxXmlResource::Get()->LoadDocument(forResources, path)) {
            std::fprintf(stderr, "template file not loaded: %s\n", path.utf8_str().data());
            delete fresh;
            return false;
        }
        loaded[path] = doc;
    } else {
        doc = it->second;
    }
    for (wxXmlNode* n = doc->GetRoot()->GetChildren(); n; n = n->GetNext()) {
        if (n->GetType() != wxXML_ELEMENT_NODE || n->GetName() != "object")
            continue;
        const wxString name = n->GetAttribute("name");
        // An empty `wanted` accepts the first top object of the file.
        if (!wanted.empty() && name != wanted)
            continue;
        out.object = UniqueName(name, path);
        out.name = name;
        if (wxXmlNode* size = Child(n, "size"))
            out.size = size->GetNodeContent().Strip(wxString::both);
        return true;
    }
    std::fprintf(stderr, "template object missing: %s in %s\n", wanted.utf8_str().data(), path.utf8_str().data());
    return false;
}

// Id 5 is looked for as dialogs/5.xrc, then as 5.xrc. The second path is returned without a check;
// if it is missing too, LoadFile reports it and the load fails.
wxString TemplatePath(int id)
{
    const std::string primary = ResourcePath("dialogs/" + std::to_string(id) + ".xrc");
    if (IsFile(primary))
        return wxString::FromUTF8(primary);
    return wxString::FromUTF8(ResourcePath(std::to_string(id) + ".xrc"));
}

wxString FilePath(const wxString& file)
{
    if (file.StartsWith("/"))
        return file;
    return wxString::FromUTF8(ResourcePath(file.utf8_string()));
}

// The top object's size given in dialog units is its client area, measured with the
// template's own font.
void FixSize(wxWindow& window, const wxString& size)
{
    long w = 0, h = 0;
    // A size that is missing or given in pixels leaves the window as XRC made it.
    if (!ParseDialogUnits(size, w, h))
        return;
    window.SetClientSize(DialogUnitsToPixels(DialogBase(window.GetFont()), static_cast<int>(w), static_cast<int>(h)));
}

// A template's labels break their text into lines where it is longer than the label is
// wide (at word boundaries, inside a word only where it has to), as the layouts expect:
// several labels are drawn two or three lines high.
void WrapLabels(wxWindow& window)
{
    for (wxWindow* child : window.GetChildren()) {
        if (dynamic_cast<wxStaticText*>(child))
            if (GtkWidget* label = child->GetHandle(); label && GTK_IS_LABEL(label)) {
                gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
                gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
            }
        // A top-level child is a separate window, so its labels are left alone.
        if (!child->IsTopLevel())
            WrapLabels(*child);
    }
}

// Fills a window object that the caller has constructed but not yet created. The test is for
// wxDialog exactly; a derived dialog still gets LoadDialog, because the public functions pass it
// on as wxDialog&. False means that the file, the object or the creation failed, with the reason
// on stderr.
template <class W>
bool LoadInto(W& window, wxWindow* parent, const wxString& path, const wxString& object)
{
    Loaded info;
    if (!LoadFile(path, object, info))
        return false;
    bool ok = false;
    if constexpr (std::is_same_v<W, wxDialog>)
        ok = wxXmlResource::Get()->LoadDialog(&window, parent, info.object);
    else
        ok = wxXmlResource::Get()->LoadPanel(&window, parent, info.object);
    if (!ok) {
        std::fprintf(stderr, "template object not created: %s\n", info.object.utf8_str().data());
        return false;
    }
    // Creation used the name with the path appended; this puts back the one written in the file.
    window.SetName(info.name);
    // Has to follow creation, since it measures with the font the window received from the
    // template.
    FixSize(window, info.size);
    WrapLabels(window);
    return true;
}

} // namespace

// The first source that answers wins: the override, a non-empty TESSALY_RESOURCES, the directory
// beside the program, the built-in path. Only the one beside the program is checked for existence.
// The choice is made anew at each call, so a changed override applies from the next lookup on.
std::string ResourceDirectory()
{
    if (!OverrideDir().empty())
        return OverrideDir();
    if (const char* env = std::getenv("TESSALY_RESOURCES"); env && *env)
        return env;
    const std::string beside = platform::ProgramDirectory() + "/resources";
    if (IsDirectory(beside))
        return beside;
    return TESSALY_SOURCE_RESOURCES;
}

// An empty string takes the override away.
void SetResourceDirectory(const std::string& dir) { OverrideDir() = dir; }

std::string ResourcePath(const std::string& relative) { return ResourceDirectory() + "/" + relative; }

wxString TemplateFaceName() { return wxString::FromUTF8("WenQuanYi Micro Hei"); }

wxFont TemplateFont(int pointSize)
{
    return wxFont(wxFontInfo(pointSize).FaceName(TemplateFaceName()));
}

bool LoadDialogTemplate(wxDialog& dialog, wxWindow* parent, int id, const wxString& object)
{
    return LoadInto(dialog, parent, TemplatePath(id), object);
}

bool LoadDialogTemplate(wxDialog& dialog, wxWindow* parent, const wxString& file, const wxString& object)
{
    return LoadInto(dialog, parent, FilePath(file), object);
}

bool LoadPanelTemplate(wxPanel& panel, wxWindow* parent, int id, const wxString& object)
{
    return LoadInto(panel, parent, TemplatePath(id), object);
}

bool LoadPanelTemplate(wxPanel& panel, wxWindow* parent, const wxString& file, const wxString& object)
{
    return LoadInto(panel, parent, FilePath(file), object);
}

// Tries three meanings of the number in turn, and the first match wins: a window whose name is its
// decimal text (id 1001 is "1001"), the XRC id belonging to that name, and the plain window id.
// Null when the parent is null or nothing matches.
wxWindow* FindControl(const wxWindow* parent, int id)
{
    if (!parent)
        return nullptr;
    const wxString name = wxString::Format("%d", id);
    if (wxWindow* w = parent->FindWindow(name))
        return w;
    const int xrc = wxXmlResource::GetXRCID(name, wxID_NONE);
    if (xrc != wxID_NONE)
        if (wxWindow* w = parent->FindWindow(xrc))
            return w;
    return parent->FindWindow(id);
}

// The base is the average letter width and the text height of the font. For 52 letters 365 pixels
// wide, 365 / 26 is 14 and (14 + 1) / 2 gives 7, the average of about 7.02. An invalid font is
// replaced by the template font.
wxSize DialogBase(const wxFont& font)
{
    static std::map<std::pair<wxString, int>, wxSize> cache;
    const wxFont used = font.IsOk() ? font : TemplateFont();
    // Face and point size alone form the key, so a bold font shares the entry of the regular one,
    // whichever was measured first.
    const auto key = std::make_pair(used.GetFaceName(), used.GetPointSize());
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    wxScreenDC dc;
    dc.SetFont(used);
    const wxSize letters = dc.GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    wxSize base((letters.x / 26 + 1) / 2, letters.y);
    // An unusable measurement gets a fixed base, so conversions do not collapse to zero; it is
    // cached like a measured one.
    if (base.x <= 0 || base.y <= 0)
        base = wxSize(7, 17);
    cache[key] = base;
    return base;
}

// A horizontal unit is a quarter of the base width, a vertical one an eighth of the base height.
// With a base of 7 by 17, 200 by 100 units become 350 by 213 pixels, the height rounded from
// 212.5.
wxSize DialogUnitsToPixels(const wxSize& base, int width, int height)
{
    return wxSize(MulDivRounded(width, base.x, 4), MulDivRounded(height, base.y, 8));
}

// A null window passes an invalid font, for which DialogBase uses the template font.
wxSize DialogUnits(const wxWindow* window, int width, int height)
{
    return DialogUnitsToPixels(DialogBase(window ? window->GetFont() : wxFont()), width, height);
}

wxRect DialogRect(const wxWindow* window, int x, int y, int width, int height)
{
    // The position converts as a width and a height from the origin; it is rounded separately from
    // the size.
    const wxSize at = DialogUnits(window, x, y);
    return wxRect(wxPoint(at.x, at.y), DialogUnits(window, width, height));
}

// Opens and scans the file at each call, so frequent callers should keep the result. A line holds
// the id, a tab and the text, and the first line with the id wins. An unknown id or an unreadable
// file gives an empty string.
wxString LoadResString(unsigned id)
{
    std::ifstream in(ResourcePath("strings/strings.txt"), std::ios::binary);
    std::string line;
    const std::string key = std::to_string(id);
    while (std::getline(in, line)) {
        // The stream is binary and getline stops at the line feed, so a carriage return before it
        // would stay in the text.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto tab = line.find('\t');
        // The whole part before the tab has to equal the key: 12 does not find the line of 123.
        // Further tabs belong to the text.
        if (tab != std::string::npos && line.compare(0, tab, key) == 0 && tab == key.size())
            return wxString::FromUTF8(line.substr(tab + 1));
    }
    return {};
}

// Prefers the PNG; if that is missing or cannot be decoded, the BMP is tried. When neither loads,
// the image returned is invalid, which callers test with IsOk.
wxImage LoadResImage(unsigned id)
{
    InitHandlers();
    for (const char* ext : {".png", ".bmp"}) {
        const std::string path = ResourcePath("images/" + std::to_string(id) + ext);
        if (IsFile(path)) {
            wxImage image;
            if (image.LoadFile(wxString::FromUTF8(path)))
                return image;
        }
    }
    return {};
}

wxIcon LoadResIcon(unsigned id)
{
    const wxImage image = LoadResImage(id);
    wxIcon icon;
    // Only a valid image is converted; otherwise the icon stays empty and its own IsOk is false.
    if (image.IsOk())
        icon.CopyFromBitmap(wxBitmap(image));
    return icon;
}

} // namespace platform::ui

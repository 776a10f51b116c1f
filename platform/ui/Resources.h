// Resources of the windows: dialog templates (XRC files), images and strings.
//
// Templates: one XRC file per template under <resources>/dialogs/, named after the
// template's number ("102.xrc") or given by file name. Positions and sizes are in dialog
// units ("10,20d"). The loader sets the template's font first: the size the template asks
// for (9 points when it names none) with a face that renders Chinese. Dialog units are then
// converted with that font's own base (a quarter of its average letter width across, an
// eighth of its line height down), the same in every language, so a template comes out as
// large as its layout means whatever window it is placed in; the top object's own size is
// its client area. Labels break their text into lines where it is wider than they are,
// and the controls get thin frames (entries, drop-downs, buttons, tab strips), as the
// layouts expect.
//
// Controls by id: a control's numeric id is its XRC name ("1003") or its window id.
#pragma once

#include <initializer_list>
#include <span>
#include <string>

#include <wx/dialog.h>
#include <wx/font.h>
#include <wx/panel.h>
#include <wx/string.h>

namespace platform::ui {

// The resources folder: $TESSALY_RESOURCES, else <program directory>/resources, else the
// source tree's resources/. SetResourceDirectory overrides it (tests). UI thread.
std::string ResourceDirectory();
void SetResourceDirectory(const std::string& dir);
// <resources>/<relative>
std::string ResourcePath(const std::string& relative);

// The face used for every template font: one that renders Chinese.
wxString TemplateFaceName();
// A template font of the given point size in that face.
wxFont TemplateFont(int pointSize = 9);

// Loads template `id` (file dialogs/<id>.xrc) or the named file (relative to the resources
// folder, or absolute) into an unconstructed dialog or panel. `object` names the object in
// the file; empty takes the file's first object. False (with a message on stderr) when the
// file or the object is missing. UI thread.
bool LoadDialogTemplate(wxDialog& dialog, wxWindow* parent, int id, const wxString& object = {});
bool LoadDialogTemplate(wxDialog& dialog, wxWindow* parent, const wxString& file, const wxString& object = {});
bool LoadPanelTemplate(wxPanel& panel, wxWindow* parent, int id, const wxString& object = {});
bool LoadPanelTemplate(wxPanel& panel, wxWindow* parent, const wxString& file, const wxString& object = {});

// The control with numeric id `id` below `parent` (XRC name or window id), or null.
wxWindow* FindControl(const wxWindow* parent, int id);
template <class T>
T* Control(const wxWindow* parent, int id)
{
    return dynamic_cast<T*>(FindControl(parent, id));
}

// The text of the template's control `id` (a label, box, button or check box), when the
// template has that control: the start-ups put their English texts in this way.
inline void SetControlLabel(wxWindow* parent, int id, const wxString& text)
{
    if (wxWindow* control = FindControl(parent, id))
        control->SetLabel(text);
}

// A control's text (UTF-8) in a start-up's table of texts.
struct ControlLabel {
    int id;
    const char* text;
};
// Every text of the table into the template's control of its id (SetControlLabel).
inline void SetControlLabels(wxWindow* parent, std::span<const ControlLabel> labels)
{
    for (const ControlLabel& label : labels)
        SetControlLabel(parent, label.id, wxString::FromUTF8(label.text));
}
inline void SetControlLabels(wxWindow* parent, std::initializer_list<ControlLabel> labels)
{
    SetControlLabels(parent, std::span<const ControlLabel>(labels.begin(), labels.size()));
}

// The dialog-unit base of a font: the average width of the 52 Latin letters (rounded
// half up) and the line height. Four horizontal units are one base width, eight vertical
// ones one base height.
wxSize DialogBase(const wxFont& font);
wxSize DialogUnitsToPixels(const wxSize& base, int width, int height);
// Dialog units to pixels with the window's font.
wxSize DialogUnits(const wxWindow* window, int width, int height);
wxRect DialogRect(const wxWindow* window, int x, int y, int width, int height);

// String resource `id` from <resources>/strings/strings.txt ("101<TAB>text" per line);
// empty when there is none.
wxString LoadResString(unsigned id);

// Image resource `id` from <resources>/images/<id>.png (or .bmp); an invalid image when missing.
wxImage LoadResImage(unsigned id);
// Icon resource `id` (<resources>/images/<id>.png).
wxIcon LoadResIcon(unsigned id);

} // namespace platform::ui

// The main window's visible states and its tray icon. The window is shown (restored or
// maximized), minimized, or hidden in the tray: a minimize hides it in the tray when there
// is an icon to bring it back, and a double-click on the icon or the tray menu's "Show
// Window" brings it back where it was. A restored window keeps the template's size; only a
// maximize changes it (the window manager may still resize it: it could not maximize the
// window otherwise). UI thread.
#pragma once

#include <wx/gdicmn.h>
#include <wx/icon.h>
#include <wx/string.h>

#include "platform/ui/TrayIcon.h"

class wxFrame;

namespace console {

class MainWindowStates {
public:
    explicit MainWindowStates(wxFrame& frame) : frame_(frame) {}

    // Follows the window's minimize, move and size events.
    void Bind();
    // The client size now is the restored window's, and its smallest.
    void RecordRestoredSize();

    // The icon with `tip`; a double-click on it shows the window, a right press opens the
    // tray menu, whose commands go to the window.
    void AddTrayIcon(const wxIcon& icon, const wxString& tip);
    bool TrayIconShown() const { return trayIcon.IsShown(); }

    // "Show Window": shown and active again, in its place. "Hide Window": into the tray.
    void ShowWindow();
    void HideWindow();
    // A balloon on the icon, then the window goes into the tray.
    void ShowBalloon(const wxString& text, const wxString& title, unsigned timeoutMs);

    // The window is closing: the icon goes, and nothing is resized any more.
    void Close();

private:
    void OnTrayRightDown();
    void FixRestoredSize();

    wxFrame& frame_;
    platform::ui::TrayIcon trayIcon;
    bool closing_ = false;
    bool inTray_ = false;   // hidden in the tray (or on the way there)
    wxPoint placeBeforeHide_ = wxDefaultPosition;
    wxSize restoredClientSize_ = wxDefaultSize;
};

} // namespace console

// The notification-area icon of the main window. UI thread only.
#pragma once

#include <functional>
#include <memory>

#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/string.h>

namespace platform::ui {

class TrayIcon {
public:
    TrayIcon();
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Whether the desktop has a tray host at all (no icon can show without one).
    static bool HostAvailable();

    // Adds or updates the icon with its tip. False when there is no tray host or it refused.
    bool Add(const wxIcon& icon, const wxString& tip);
    // Balloon over the icon (flags: platform MbIcon...); false when it cannot show.
    bool ShowBalloon(const wxString& title, const wxString& text, unsigned timeoutMs, unsigned iconFlags);
    void Remove();
    bool IsShown() const;

    // Shows a popup menu at the icon; its commands go to the handlers bound on the menu or
    // to the window given by SetMenuTarget.
    bool PopupMenu(wxMenu* menu);
    void SetMenuTarget(wxEvtHandler* target);

    // Called on the UI thread for a left double click and a right button press on the icon.
    std::function<void()> onLeftDoubleClick;
    std::function<void()> onRightDown;

private:
    class Icon;
    std::unique_ptr<Icon> icon_;
};

} // namespace platform::ui

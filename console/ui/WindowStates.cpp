#include "console/ui/WindowStates.h"

#include <memory>

#include <gtk/gtk.h>

#include <wx/frame.h>
#include <wx/menu.h>

#include "console/ui/MenuResources.h"
#include "console/ui/Tr.h"
#include "console/ui/ids/MenuIds.h"
#include "platform/sys/MessageBox.h"
#include "platform/ui/UiThread.h"

namespace console {

void MainWindowStates::Bind()
{
    platform::ui::AssertUiThread();
    // Minimizing hides the window in the tray, when there is a tray icon to bring it back.
    frame_.Bind(wxEVT_ICONIZE, [this](wxIconizeEvent& e) {
        e.Skip();
        if (!e.IsIconized() || !trayIcon.IsShown() || inTray_)
            return;
        inTray_ = true;
        frame_.CallAfter([this] {
            ShowBalloon(Tr("程序已最小化，右键此处显示菜单...", "Program minimized, Right-click here to show menu..."),
                        "Tessaly", 1000);
        });
    });
    // Where the window is while it is shown and restored: it comes back there from the tray.
    frame_.Bind(wxEVT_MOVE, [this](wxMoveEvent& e) {
        e.Skip();
        if (frame_.IsShown() && !frame_.IsIconized() && !frame_.IsMaximized())
            placeBeforeHide_ = frame_.GetPosition();
    });
    frame_.Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        frame_.CallAfter([this] { FixRestoredSize(); });
    });
}

void MainWindowStates::RecordRestoredSize()
{
    platform::ui::AssertUiThread();
    restoredClientSize_ = frame_.GetClientSize();
    frame_.SetMinClientSize(restoredClientSize_);
}

void MainWindowStates::FixRestoredSize()
{
    platform::ui::AssertUiThread();
    if (closing_ || !frame_.IsShown() || frame_.IsMaximized() || frame_.IsIconized() || frame_.IsFullScreen() ||
        restoredClientSize_ == wxDefaultSize)
        return;
    if (frame_.GetClientSize() != restoredClientSize_)
        frame_.SetClientSize(restoredClientSize_);
}

void MainWindowStates::AddTrayIcon(const wxIcon& icon, const wxString& tip)
{
    platform::ui::AssertUiThread();
    trayIcon.onLeftDoubleClick = [this] { ShowWindow(); };
    trayIcon.onRightDown = [this] { OnTrayRightDown(); };
    trayIcon.SetMenuTarget(&frame_);
    trayIcon.Add(icon, tip);
}

void MainWindowStates::OnTrayRightDown()
{
    platform::ui::AssertUiThread();
    std::unique_ptr<wxMenu> menu(LoadMenuResource(Chinese() ? ids::menus::kTrayMenuChinese : ids::menus::kTrayMenuEnglish));
    if (!menu)
        return;
    // To the foreground for the menu, when it is shown: raising a hidden window would show it.
    if (frame_.IsShown() && !frame_.IsIconized())
        frame_.Raise();
    trayIcon.PopupMenu(menu.get());
}

void MainWindowStates::ShowBalloon(const wxString& text, const wxString& title, unsigned timeoutMs)
{
    platform::ui::AssertUiThread();
    trayIcon.ShowBalloon(title, text, timeoutMs, platform::MbIconInformation);
    HideWindow();
}

void MainWindowStates::ShowWindow()
{
    platform::ui::AssertUiThread();
    const bool hidden = !frame_.IsShown();
    // A window minimized before it was hidden would come back minimized (and go straight
    // back to the tray): it is restored first, while still hidden.
    if (GtkWidget* widget = frame_.GetHandle())
        gtk_window_deiconify(GTK_WINDOW(widget));
    if (hidden) {
        frame_.ShowWithEffect(wxSHOW_EFFECT_BLEND, 600);
        if (placeBeforeHide_ != wxDefaultPosition && !frame_.IsMaximized())
            frame_.Move(placeBeforeHide_);
    }
    inTray_ = false;
    frame_.Raise();
    if (GtkWidget* widget = frame_.GetHandle())
        gtk_window_present_with_time(GTK_WINDOW(widget), gtk_get_current_event_time());
    frame_.Refresh();
}

void MainWindowStates::HideWindow()
{
    platform::ui::AssertUiThread();
    if (!frame_.IsShown())
        return;
    inTray_ = true;
    frame_.HideWithEffect(wxSHOW_EFFECT_BLEND, 500);
}

void MainWindowStates::Close()
{
    platform::ui::AssertUiThread();
    closing_ = true;
    trayIcon.Remove();
}

} // namespace console

/*
 * Puts an icon in the system tray, forwards its double click and right press to the owner's
 * callbacks, and shows balloons and a menu. The wx icon object is created by whichever of Add and
 * SetMenuTarget comes first and lives until Remove; balloons do not depend on it.
 */
#include "platform/ui/TrayIcon.h"

#include "platform/sys/MessageBox.h"
#include "platform/ui/UiThreadCheck.h"

#include <wx/notifmsg.h>
#include <wx/taskbar.h>

namespace platform::ui {

class TrayIcon::Icon : public wxTaskBarIcon {
public:
    explicit Icon(TrayIcon& owner) : owner_(owner)
    {
        Bind(wxEVT_TASKBAR_LEFT_DCLICK, [this](wxTaskBarIconEvent&) {
            if (owner_.onLeftDoubleClick)
                owner_.onLeftDoubleClick();
        });
        Bind(wxEVT_TASKBAR_RIGHT_DOWN, [this](wxTaskBarIconEvent&) {
            if (owner_.onRightDown)
                owner_.onRightDown();
        });
    }
    wxEvtHandler* target = nullptr;
private:
    TrayIcon& owner_;
};

TrayIcon::TrayIcon() = default;

TrayIcon::~TrayIcon() { Remove(); }

bool TrayIcon::HostAvailable() { return wxTaskBarIcon::IsAvailable(); }

bool TrayIcon::Add(const wxIcon& icon, const wxString& tip)
{
    platform::ui::AssertUiThread();
    if (!HostAvailable())
        return false;
    // Reusing the object keeps a menu target set earlier; a repeated Add only changes the picture
    // and tip.
    if (!icon_)
        icon_ = std::make_unique<Icon>(*this);
    return icon_->SetIcon(icon.IsOk() ? wxBitmapBundle(icon) : wxBitmapBundle(), tip);
}

bool TrayIcon::ShowBalloon(const wxString& title, const wxString& text, unsigned timeoutMs, unsigned iconFlags)
{
    platform::ui::AssertUiThread();
    wxNotificationMessage note(title, text);
    switch (iconFlags & 0xF0) {
    case MbIconError: note.SetFlags(wxICON_ERROR); break;
    case MbIconWarning: note.SetFlags(wxICON_WARNING); break;
    default: note.SetFlags(wxICON_INFORMATION); break;
    }
    // Milliseconds round up to whole seconds: 2500 gives 3 and 1 gives 1, while 0 stays 0 and
    // selects the automatic timeout.
    const int seconds = static_cast<int>((timeoutMs + 999) / 1000);
    return note.Show(seconds > 0 ? seconds : wxNotificationMessage::Timeout_Auto);
}

void TrayIcon::Remove()
{
    platform::ui::AssertUiThread();
    if (icon_) {
        icon_->RemoveIcon();
        icon_->Destroy();
        // Destroy has taken over the deletion, so the pointer is released, not reset, which would
        // delete the object a second time. The menu target goes with it and must be set again
        // after a new Add.
        icon_.release();
    }
}

bool TrayIcon::IsShown() const { return icon_ && icon_->IsIconInstalled(); }

bool TrayIcon::PopupMenu(wxMenu* menu)
{
    platform::ui::AssertUiThread();
    if (!icon_ || !menu)
        return false;
    if (icon_->target)
        menu->SetEventHandler(icon_->target);
    return icon_->PopupMenu(menu);
}

void TrayIcon::SetMenuTarget(wxEvtHandler* target)
{
    platform::ui::AssertUiThread();
    if (!icon_)
        icon_ = std::make_unique<Icon>(*this);
    icon_->target = target;
}

} // namespace platform::ui

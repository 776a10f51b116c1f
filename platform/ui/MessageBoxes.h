// Message boxes with owner, caption, icon and buttons (flags and results of
// platform/sys/MessageBox.h). Tests replace the presenter with their own.
#pragma once

#include "platform/sys/MessageBox.h"

#include <functional>
#include <vector>

#include <wx/string.h>
#include <wx/weakref.h>
#include <wx/window.h>

namespace platform::ui {

class IMessageBoxPresenter {
public:
    virtual ~IMessageBoxPresenter() = default;
    // Called on the UI thread. Returns IdOk, IdCancel, IdYes or IdNo.
    virtual int Show(wxWindow* owner, const wxString& text, const wxString& caption, unsigned flags) = 0;
};

// Replaces the presenter (null restores the real boxes). UI thread. The caller keeps the
// object alive while it is installed.
void SetMessageBoxPresenter(IMessageBoxPresenter* presenter);

// Shows a box through the presenter. From a worker the box is shown on the UI thread and the
// call waits for the answer. Texts are UTF-8.
int MessageBox(wxWindow* owner, const wxString& text, const wxString& caption, unsigned flags = MbOk);

// Boxes that belong to no window and block none: every window of the program, a modal
// dialog included, takes input while one is shown. Each box is a window of its own, centred
// on the screen, outside the input grab of a modal dialog. UI thread only.
class OwnerlessBoxes {
public:
    OwnerlessBoxes() = default;
    ~OwnerlessBoxes() { CloseAll(); }
    OwnerlessBoxes(const OwnerlessBoxes&) = delete;
    OwnerlessBoxes& operator=(const OwnerlessBoxes&) = delete;

    // Shows a box and returns at once; `closed` runs once with the result (IdOk, ...) when the
    // operator has closed the box, or when CloseAll or the program's end closed it. With a
    // presenter installed, the presenter shows the box (owner null) and `closed` runs before
    // Show returns.
    void Show(const wxString& text, const wxString& caption, unsigned flags, std::function<void(int)> closed);
    // Closes every box still shown, each with the result of its close box.
    void CloseAll();

private:
    std::vector<wxWeakRef<wxWindow>> boxes_;
};

// Installs platform::SetMessageBoxHook so that code below the windows shows its boxes through
// MessageBox (the request's owner is a wxWindow* or null). Called by the start-up after
// InitUiThread; RemoveMessageBoxHook undoes it.
void InstallMessageBoxHook();
void RemoveMessageBoxHook();

} // namespace platform::ui

// Message boxes with owner, caption, icon and buttons (flags and results of
// platform/sys/MessageBox.h). Tests replace the presenter with their own.
#pragma once

#include "platform/sys/MessageBox.h"

#include <wx/string.h>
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

// Installs platform::SetMessageBoxHook so that code below the windows shows its boxes through
// MessageBox (the request's owner is a wxWindow* or null). Called by the start-up after
// InitUiThread; RemoveMessageBoxHook undoes it.
void InstallMessageBoxHook();
void RemoveMessageBoxHook();

} // namespace platform::ui

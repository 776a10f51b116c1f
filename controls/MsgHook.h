// CMsgHook: ends an in-place edit of the editable list when focus, a click, a scroll, the
// mouse wheel or a menu leaves the attached editor, or Enter (accept) or Escape (cancel) is
// pressed in it. Opening the drop-down list of a combo box (or a calendar) used as editor
// does not count as leaving it. All records share one application-wide event filter and one
// map from editor window to record (HookedWindowMap). UI thread only.
//
// The end request reaches the list (or the notify window) as EVT_END_CELL_EDIT, a
// wxCommandEvent whose GetInt() is 1 to accept and 0 to cancel.
#pragma once

#include <wx/event.h>

class wxWindow;

// The number of the end-edit request, WM_USER + 10 (0x40A); the request itself travels
// as EVT_END_CELL_EDIT.
constexpr int EndCellEditMessage = 0x40A;
wxDECLARE_EVENT(EVT_END_CELL_EDIT, wxCommandEvent);

class CMsgHook {
public:
    CMsgHook();
    virtual ~CMsgHook();
    CMsgHook(const CMsgHook&) = delete;
    CMsgHook& operator=(const CMsgHook&) = delete;

    // False when editor or list is null or being destroyed; otherwise detaches from an earlier
    // editor and attaches to this one.
    bool Attach(wxWindow* editor, wxWindow* list, wxWindow* notify = nullptr);
    // False when nothing was attached.
    bool Detach();

    wxWindow* GetEditor() const { return editor_; }
    bool IsDropDownOpen() const { return dropDownOpen_; }
    void SetDropDownOpen(bool open) { dropDownOpen_ = open; }

    static int UserCount();
    static bool IsInstalled();
    // The record of `window` or of its nearest parent that is an attached editor.
    static CMsgHook* FindRecord(wxWindow* window);

    // Sends the end request now (synchronously) to the notify or list window.
    void SendEndEdit(bool accept);

private:
    friend class MsgHookFilter;
    wxWindow* editor_ = nullptr;
    wxWindow* list_ = nullptr;
    wxWindow* notify_ = nullptr;
    bool dropDownOpen_ = false;
    unsigned serial_ = 0;   // changes at every attach
};

#include "controls/MsgHook.h"

#include "platform/ui/UiThreadCheck.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <wx/app.h>
#include <wx/combobox.h>
#include <wx/eventfilter.h>
#include <wx/window.h>

wxDEFINE_EVENT(EVT_END_CELL_EDIT, wxCommandEvent);

namespace {

// Editor window -> its record, for every attached record.
std::unordered_map<wxWindow*, CMsgHook*>& HookedWindowMap()
{
    // A local static is built at first use, so records created during static initialisation
    // elsewhere find a ready map.
    static std::unordered_map<wxWindow*, CMsgHook*> map;
    return map;
}

// Every record alive (a deferred end request checks its record is still there).
std::unordered_set<CMsgHook*>& LiveRecords()
{
    static std::unordered_set<CMsgHook*> records;
    return records;
}

bool Within(wxWindow* window, wxWindow* ancestor)
{
    // The window itself counts as within, so focus moving to the editor or to one of its children
    // is no departure.
    for (wxWindow* w = window; w; w = w->GetParent())
        if (w == ancestor)
            return true;
    return false;
}

} // namespace

// Watches the events of the UI thread before they are handled and ends the edits that the
// operator has left.
class MsgHookFilter : public wxEventFilter {
public:
    // Returns Event_Skip to let normal handling go on; only an ending key is consumed.
    int FilterEvent(wxEvent& event) override
    {
        if (HookedWindowMap().empty())   // no edit open: the common case, decided at once
            return Event_Skip;
        const wxEventType type = event.GetEventType();
        wxWindow* window = dynamic_cast<wxWindow*>(event.GetEventObject());
        if (!window)
            return Event_Skip;

        // Detaching at destruction keeps the map and the record free of a pointer to a dead
        // window.
        if (type == wxEVT_DESTROY) {
            auto it = HookedWindowMap().find(window);
            if (it != HookedWindowMap().end())
                it->second->Detach();
            return Event_Skip;
        }
        if (type == wxEVT_KILL_FOCUS) {
            CMsgHook* record = CMsgHook::FindRecord(window);
            if (!record || record->dropDownOpen_)
                return Event_Skip;
            // Null when the focus goes to no known window, for instance to another application;
            // that counts as leaving the editor.
            wxWindow* gaining = static_cast<wxFocusEvent&>(event).GetWindow();
            if (gaining && Within(gaining, record->editor_))
                return Event_Skip;
            // Ended once the focus change is complete; dropped if that edit is over by then.
            const unsigned serial = record->serial_;
            // The record may be deleted or attached elsewhere before this runs. The live set is
            // therefore asked before the pointer is used, and the serial tells a later edit from
            // the one that lost focus: if it was 4 and an Attach made it 5, the request is
            // dropped.
            wxTheApp->CallAfter([record, serial] {
                if (LiveRecords().count(record) && record->editor_ && record->serial_ == serial && !record->dropDownOpen_)
                    record->SendEndEdit(true);
            });
            return Event_Skip;
        }
        // The flag is kept for the record, so focus loss and clicks are ignored while the list is
        // down and count again after it closes.
        if (type == wxEVT_COMBOBOX_DROPDOWN || type == wxEVT_COMBOBOX_CLOSEUP) {
            if (CMsgHook* record = CMsgHook::FindRecord(window))
                record->dropDownOpen_ = type == wxEVT_COMBOBOX_DROPDOWN;
            return Event_Skip;
        }
        if (type == wxEVT_CHAR_HOOK || type == wxEVT_KEY_DOWN) {
            const int key = static_cast<wxKeyEvent&>(event).GetKeyCode();
            if (key != WXK_RETURN && key != WXK_NUMPAD_ENTER && key != WXK_ESCAPE)
                return Event_Skip;
            // Found through the parents, so keys pressed in a child of the editor, such as a combo
            // box's text field, end the edit as well.
            CMsgHook* record = CMsgHook::FindRecord(window);
            if (!record)
                return Event_Skip;
            record->SendEndEdit(key != WXK_ESCAPE);
            // The key ends the edit and does nothing else (it closes no dialog).
            return Event_Processed;
        }
        if (type == wxEVT_LEFT_DOWN || type == wxEVT_RIGHT_DOWN || type == wxEVT_MIDDLE_DOWN ||
            type == wxEVT_MOUSEWHEEL || type == wxEVT_MENU_OPEN || type == wxEVT_SCROLLWIN_LINEUP ||
            type == wxEVT_SCROLLWIN_LINEDOWN || type == wxEVT_SCROLLWIN_PAGEUP || type == wxEVT_SCROLLWIN_PAGEDOWN ||
            type == wxEVT_SCROLLWIN_THUMBTRACK || type == wxEVT_SCROLLWIN_TOP || type == wxEVT_SCROLLWIN_BOTTOM) {
            if (CMsgHook::FindRecord(window))
                return Event_Skip;   // activity inside an editor
            // Works on a copy, because a handler of the end request may detach its record and so
            // change the map during the loop.
            std::vector<CMsgHook*> records;
            for (auto& [editor, record] : HookedWindowMap())
                records.push_back(record);
            for (CMsgHook* record : records) {
                // Checked anew for each record, since ending one edit may have deleted or detached
                // another. The live set comes first, before the pointer is followed.
                if (!LiveRecords().count(record) || !record->editor_ || record->editor_->IsBeingDeleted() ||
                    record->dropDownOpen_)
                    continue;
                record->SendEndEdit(true);
            }
            // The click or scroll still reaches its target, after the edits have ended.
            return Event_Skip;
        }
        return Event_Skip;
    }
};

namespace {
int users = 0;
MsgHookFilter* filter = nullptr;
} // namespace

CMsgHook::CMsgHook()
{
    // The filter must exist before a record can attach, as it is what notices the end of an edit.
    if (users == 0) {
        filter = new MsgHookFilter;
        wxEvtHandler::AddFilter(filter);
    }
    ++users;
    LiveRecords().insert(this);
}

CMsgHook::~CMsgHook()
{
    // Leaves the map while the record is still whole; otherwise the map would keep a pointer to a
    // deleted record.
    Detach();
    LiveRecords().erase(this);
    if (--users == 0) {
        // Unregistered before it is deleted, so the event system never calls a dead filter.
        wxEvtHandler::RemoveFilter(filter);
        delete filter;
        filter = nullptr;
    }
}

bool CMsgHook::Attach(wxWindow* editor, wxWindow* list, wxWindow* notify)
{
    platform::ui::AssertUiThread();
    if (!editor || !list || editor->IsBeingDeleted() || list->IsBeingDeleted())
        return false;
    Detach();
    editor_ = editor;
    list_ = list;
    notify_ = notify;
    dropDownOpen_ = false;
    ++serial_;
    HookedWindowMap()[editor] = this;
    return true;
}

bool CMsgHook::Detach()
{
    platform::ui::AssertUiThread();
    if (!editor_)
        return false;
    auto it = HookedWindowMap().find(editor_);
    if (it == HookedWindowMap().end() || it->second != this)
        return false;
    HookedWindowMap().erase(it);
    editor_ = list_ = notify_ = nullptr;
    dropDownOpen_ = false;
    return true;
}

int CMsgHook::UserCount() { return users; }

bool CMsgHook::IsInstalled() { return filter != nullptr; }

CMsgHook* CMsgHook::FindRecord(wxWindow* window)
{
    // The nearest attached ancestor wins, starting with the window itself; null input simply ends
    // the loop.
    for (wxWindow* w = window; w; w = w->GetParent()) {
        auto it = HookedWindowMap().find(w);
        if (it != HookedWindowMap().end())
            return it->second;
    }
    return nullptr;
}

void CMsgHook::SendEndEdit(bool accept)
{
    platform::ui::AssertUiThread();
    wxWindow* target = notify_ ? notify_ : list_;
    if (!target)
        return;
    wxCommandEvent end(EVT_END_CELL_EDIT, target->GetId());
    end.SetEventObject(target);
    end.SetInt(accept ? 1 : 0);
    target->GetEventHandler()->ProcessEvent(end);
}

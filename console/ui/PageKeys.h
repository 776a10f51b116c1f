// The operator pages swallow the key-downs of Enter and Escape, so that neither sends,
// adds a line nor hides a page.
#pragma once

#include <wx/event.h>
#include <wx/window.h>

namespace console {

inline void SwallowEnterAndEscape(wxWindow* window)
{
    window->Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& e) {
        const int key = e.GetKeyCode();
        if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_ESCAPE)
            return;
        e.Skip();
    });
}

} // namespace console

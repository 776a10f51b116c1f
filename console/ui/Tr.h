// The program's two languages at the window boundary: every text exists as a Chinese
// and an English UTF-8 literal and is chosen by LanguageFlag when it is shown.
#pragma once

#include <string>
#include <string_view>

#include <wx/string.h>

#include "platform/ui/GbkText.h"
#include "platform/ui/Resources.h"
#include "protocol/Text.h"

namespace console {

inline bool Chinese()
{
    return protocol::LanguageFlag.load() != 0;
}

// The text for the current language.
inline wxString Tr(const char* zh, const char* en)
{
    return wxString::FromUTF8(Chinese() ? zh : en);
}

// GBK bytes (engine and device texts) for a window, and back.
using platform::ui::FromGbk;
using platform::ui::ToGbk;

// A text followed by `n` blanks (several boxes end in blanks).
inline wxString WithBlanks(const wxString& text, int n)
{
    return text + wxString(' ', static_cast<size_t>(n));
}

// The log rule of the query and upgrade dialogs: `text` (GBK) is appended to `gbkLog`; when
// the log then holds `limit` characters or more, counted as the window shows them (a
// double-byte character is one), it restarts with `text` alone; `lineEnd` follows in
// either case. Returns the log as the window shows it.
inline wxString AppendToDialogLog(std::string& gbkLog, std::string_view text, size_t limit,
                                  std::string_view lineEnd = {})
{
    gbkLog += text;
    wxString shown = FromGbk(gbkLog);
    if (shown.length() >= limit) {
        gbkLog.assign(text);
        shown = FromGbk(gbkLog);
    }
    if (!lineEnd.empty()) {
        gbkLog += lineEnd;
        shown += FromGbk(lineEnd);
    }
    return shown;
}

// The text of the template's control `id` (a label, box, button or check box), when the
// template has that control: the start-ups put their English texts in this way.
inline void SetControlLabel(wxWindow* parent, int id, const wxString& text)
{
    if (wxWindow* control = platform::ui::FindControl(parent, id))
        control->SetLabel(text);
}

} // namespace console

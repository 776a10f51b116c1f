// The texts of the console's windows: the language helpers of every window of the
// program (platform/ui/Tr.h), GBK at the window boundary, and the few text forms the
// console's boxes and start-ups share.
#pragma once

#include <string>
#include <string_view>

#include <wx/string.h>

#include "platform/ui/GbkText.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Tr.h"

namespace console {

using platform::ui::Chinese;
using platform::ui::Tr;

// GBK bytes (engine and device texts) for a window, and back.
using platform::ui::FromGbk;
using platform::ui::ToGbk;

// The start-ups' English texts into their templates' controls.
using platform::ui::SetControlLabel;
using platform::ui::SetControlLabels;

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

} // namespace console

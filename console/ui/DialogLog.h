// The log rule of the query and upgrade dialogs.
#pragma once

#include <string>
#include <string_view>

#include <wx/string.h>

#include "console/ui/GbkText.h"

namespace console {

// `text` (GBK) is appended to `gbkLog`; when the log then holds `limit` characters or
// more, counted as the window shows them (a double-byte character is one), it restarts
// with `text` alone; `lineEnd` follows in either case. Returns the log as the window shows
// it.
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

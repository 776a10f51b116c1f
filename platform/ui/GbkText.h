// GBK bytes to and from the windows' texts. UI code only (includes wxWidgets).
#pragma once

#include "platform/sys/Gbk.h"

#include <wx/string.h>

namespace platform::ui {

inline wxString FromGbk(std::string_view gbk) { return wxString::FromUTF8(GbkToUtf8(gbk)); }

inline std::string ToGbk(const wxString& text) { return Utf8ToGbk(text.utf8_string()); }

} // namespace platform::ui

// The program's two languages at the window boundary: every text of a window exists as a
// Chinese and an English UTF-8 literal and is chosen by LanguageFlag when it is shown.
// The one pair of helpers for every window of the program.
#pragma once

#include <wx/string.h>

#include "platform/sys/Language.h"

namespace platform::ui {

inline bool Chinese()
{
    return LanguageFlag.load() != 0;
}

// The text for the current language.
inline wxString Tr(const char* zh, const char* en)
{
    return wxString::FromUTF8(Chinese() ? zh : en);
}

} // namespace platform::ui

// Helpers shared by the page windows' sources. UI thread.
#pragma once

#include <wx/string.h>

namespace remoteconfig {

// LanguageFlag != 0.
bool Chinese();
// A UTF-8 literal as a window text.
wxString Text8(const char* utf8);

} // namespace remoteconfig

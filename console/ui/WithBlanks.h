// A text followed by blanks: several of the console's boxes end in blanks.
#pragma once

#include <wx/string.h>

namespace console {

// `text` followed by `n` blanks.
inline wxString WithBlanks(const wxString& text, int n)
{
    return text + wxString(' ', static_cast<size_t>(n));
}

} // namespace console

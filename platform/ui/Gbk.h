// GBK (code page 936) <-> UTF-8 at the window boundary. The logic works on the devices'
// GBK bytes; the windows show UTF-8. Plain functions, no window code. Thread safe.
#pragma once

#include <string>
#include <string_view>

namespace platform::ui {

// GBK bytes to UTF-8. A byte sequence that is not GBK becomes '?' per bad byte;
// a double-byte character cut off at the end becomes '?'.
std::string GbkToUtf8(std::string_view gbk);

// UTF-8 to GBK bytes. A character that GBK cannot hold, or a broken UTF-8 sequence,
// becomes '?'.
std::string Utf8ToGbk(std::string_view utf8);

// Byte-wise comparison of the GBK forms of two UTF-8 texts (a double-byte character
// compares as one unit, as the system's multibyte comparison does): -1, 0 or 1.
int CompareGbk(std::string_view utf8a, std::string_view utf8b);

// The same without case (ASCII letters folded; double-byte characters compare as they are).
int CompareGbkNoCase(std::string_view utf8a, std::string_view utf8b);

} // namespace platform::ui

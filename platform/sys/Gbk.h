// GBK (code page 936) <-> UTF-8. The devices speak GBK; the logic works on those bytes
// and the windows show UTF-8. Plain functions, no window code. Thread safe.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// How GbkToUtf8 writes a byte that is not GBK (or a double-byte character cut off at the end).
enum class BadGbk {
    Question,   // one '?' per bad byte, for what a person reads in a window
    Escape,     // "\xNN", for logs and test output where the byte itself matters
};

// GBK bytes to UTF-8.
std::string GbkToUtf8(std::string_view gbk, BadGbk bad = BadGbk::Question);

// GBK bytes that arrive in pieces (a text shown as it grows): converted as GbkToUtf8
// does, except that a double-byte character cut off at the end is left out; `used` is set
// to the bytes converted, and the rest begins the next piece. Converting the pieces one
// after the other gives what GbkToUtf8 gives for the whole.
std::string GbkPieceToUtf8(std::string_view gbk, size_t& used, BadGbk bad = BadGbk::Question);

// UTF-8 to GBK bytes. A character that GBK cannot hold, or a broken UTF-8 sequence,
// becomes one '?'.
std::string Utf8ToGbk(std::string_view utf8);

// Byte-wise comparison of the GBK forms of two UTF-8 texts (a double-byte character
// compares as one unit, as the system's multibyte comparison does): -1, 0 or 1.
int CompareGbk(std::string_view utf8a, std::string_view utf8b);

// The same without case (ASCII letters folded; double-byte characters compare as they are).
int CompareGbkNoCase(std::string_view utf8a, std::string_view utf8b);

} // namespace platform

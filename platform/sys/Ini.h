// INI profile files: sections in brackets, "key=value" lines, as the program's settings
// file uses them. Section and key names compare without regard to case; a value is read
// with the blanks around it removed. Thread safe (each call opens the file on its own).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Longest value text a read returns (the readers' 100-character buffers).
constexpr size_t kIniValueChars = 99;

// The value of `key` in `section` of the file at `path`, cut to `maxChars` characters;
// `fallback` when the file, the section or the key is missing.
std::string IniReadString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view fallback = "", size_t maxChars = kIniValueChars);

// Sets `key` in `section` to `value`, creating the file, the section or the key when
// missing and keeping every other line. The file is replaced as a whole (written beside
// it and renamed), so a failed write leaves the old file intact. False when the file
// could not be written (for example a read-only directory), and for a name or value that
// cannot be written as one line (line breaks, a ']' in the section, a '=' in the key).
bool IniWriteString(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view value);

// The standard decimal reading of a text: leading blanks skipped, an optional sign,
// digits up to the first other character; no digits give 0. Values beyond the range
// of int are clamped.
int DecimalValue(std::string_view text);

} // namespace platform

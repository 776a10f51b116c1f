// INI profile files: sections in brackets, "key=value" lines, as the program's settings
// file uses them. Section and key names compare without regard to case; a value is read
// with the blanks around it removed. Thread safe (each call opens the file on its own).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// Longest value text a read returns (the readers' 100-character buffers).
constexpr size_t kIniValueChars = 99;

// The value of `key` in `section` of the file at `path`, cut to `maxChars` characters;
// `fallback` when the file, the section or the key is missing. Only a regular file (or a
// link to one) is read, opened without waiting: anything else in its place (a folder, a
// FIFO, a device, a link that names nothing) counts as no file.
std::string IniReadString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view fallback = "", size_t maxChars = kIniValueChars);

// Sets `key` in `section` to `value`, creating the file, the section or the key when
// missing and keeping every other line (no key or section is ever removed). The file is
// replaced as a whole: written beside it, synced and renamed over it, with the old file's
// mode; a symbolic link is written through to the regular file it names (the link
// stays). A failed write leaves the old file exactly as it was: it is never rewritten in
// place. False when the file could not be read or written (a full disk, a read-only
// directory), when something other than a regular file stands in its place (a folder, a
// FIFO, a device, a link that names nothing: nothing is written there), and for a name
// or value that cannot be written as one line (line breaks, a ']' in the section, a '='
// in the key).
bool IniWriteString(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view value);

// One key to set.
struct IniEntry {
    std::string_view section;
    std::string_view key;
    std::string_view value;
};

// Sets the keys in their order, as that many IniWriteString calls would, in one
// replacement of the file: either all of them reach the file or none. An entry that
// cannot be written as one line is left out (and makes the result false); the others are
// written.
bool IniWriteStrings(const std::string& path, std::span<const IniEntry> entries);

// The standard decimal reading of a text: leading blanks skipped, an optional sign,
// digits up to the first other character; no digits give 0. Values beyond the range
// of int are clamped.
int DecimalValue(std::string_view text);

} // namespace platform

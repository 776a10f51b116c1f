// Texts of the engine. Everything the engine hands to the display is GBK (code page 936),
// the encoding of the devices' own texts; the engine's literals are written in UTF-8 and
// converted once where they are used. The windows convert GBK to their own encoding.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "platform/sys/Language.h"

namespace protocol {

// 1 when the system's language is Chinese; set once at start-up by the main window
// before any text is produced, read by every producer of a text.
using platform::LanguageFlag;

// UTF-8 -> GBK; a character GBK cannot carry becomes '?'. Thread safe.
std::string Utf8ToGbk(std::string_view utf8);
// GBK -> UTF-8; a byte sequence that is not GBK shows as "\xNN" per byte. Thread safe.
std::string GbkToUtf8(std::string_view gbk);

// The GBK form of `zh` when LanguageFlag is 1, of `en` otherwise (literals in UTF-8).
std::string Pick(const char* zh, const char* en);

// printf into a string; use with GBK formats from Pick (GBK never carries '%' in a
// character's second byte). Thread safe.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace protocol

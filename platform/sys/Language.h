// The system's default language, as a Windows language identifier (0x0804 Chinese PRC,
// 0x0404 Chinese Taiwan, 0x0C04 Chinese Hong Kong, ...).
// On Linux the locale of the environment stands for it: LC_ALL, else LC_MESSAGES, else
// LANG (the first that is set and not empty).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// 1 while the program shows its Chinese texts, 0 for the English ones. Set once by the
// main window's start-up (from LanguageFlagFor) before any text is chosen; every window,
// box and log line reads it when its text is shown. Thread safe.
extern std::atomic<int> LanguageFlag;

constexpr uint16_t kLangChinesePrc = 0x0804;
constexpr uint16_t kLangChineseTaiwan = 0x0404;
constexpr uint16_t kLangChineseHongKong = 0x0C04;
constexpr uint16_t kLangChineseSingapore = 0x1004;
constexpr uint16_t kLangChineseMacau = 0x1404;
constexpr uint16_t kLangEnglishUs = 0x0409;

// The identifier of a locale name such as "zh_CN.UTF-8" or "zh_TW@euro"; every locale
// that is not one of the Chinese ones above counts as English (US).
uint16_t LanguageIdFromLocale(std::string_view locale);

// The locale name that stands for the system's default language (may be empty).
std::string SystemLocaleName();

// LanguageIdFromLocale(SystemLocaleName()). Thread safe.
uint16_t SystemDefaultLangId();

// 1 for the three identifiers that choose the Chinese texts (PRC, Taiwan, Hong Kong),
// 0 for every other, other Chinese locales included.
int LanguageFlagFor(uint16_t langId);

} // namespace platform

#include "platform/sys/Language.h"

#include <cstdlib>

namespace platform {

std::atomic<int> LanguageFlag{0};

uint16_t LanguageIdFromLocale(std::string_view locale)
{
    // Language and territory end at the codeset or modifier.
    const auto end = locale.find_first_of(".@");
    const std::string_view name = locale.substr(0, end);
    struct Entry {
        std::string_view name;
        uint16_t id;
    };
    static constexpr Entry kChinese[] = {
        {"zh_CN", kLangChinesePrc},       {"zh_TW", kLangChineseTaiwan}, {"zh_HK", kLangChineseHongKong},
        {"zh_SG", kLangChineseSingapore}, {"zh_MO", kLangChineseMacau},
    };
    for (const auto& e : kChinese)
        if (name == e.name)
            return e.id;
    return kLangEnglishUs;
}

std::string SystemLocaleName()
{
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(var);
        if (value && *value)
            return value;
    }
    return {};
}

uint16_t SystemDefaultLangId()
{
    return LanguageIdFromLocale(SystemLocaleName());
}

int LanguageFlagFor(uint16_t langId)
{
    return langId == kLangChinesePrc || langId == kLangChineseTaiwan || langId == kLangChineseHongKong ? 1 : 0;
}

} // namespace platform

/*
 * Recoding is left to the platform layer; on top of it sit a process-wide cache of converted
 * literals and a printf that measures its result before writing it.
 */
#include "protocol/Text.h"

#include "platform/sys/Gbk.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <unordered_map>

namespace protocol {

std::string Utf8ToGbk(std::string_view utf8) { return platform::Utf8ToGbk(utf8); }

std::string GbkToUtf8(std::string_view gbk) { return platform::GbkToUtf8(gbk, platform::BadGbk::Escape); }

std::string Pick(const char* zh, const char* en)
{
    const char* text = LanguageFlag.load() == 1 ? zh : en;
    // Texts are few and fixed: convert each once (keyed by content, not by address).
    static std::mutex mutex;
    static std::unordered_map<std::string, std::string> cache;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = cache.find(text);
        if (it != cache.end())
            return it->second;
    }
    std::string gbk = Utf8ToGbk(text);
    // The lock was free during the conversion, so another thread may have added the same text;
    // emplace then keeps and returns that first entry.
    std::lock_guard<std::mutex> lock(mutex);
    return cache.emplace(text, std::move(gbk)).first->second;
}

std::string FormatText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // Measuring uses up a va_list, hence the copy; "abc" gives n = 3, prints into 4 bytes with its
    // zero, then is cut to 3.
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<size_t>(n));
    }
    va_end(args);
    return out;
}

} // namespace protocol

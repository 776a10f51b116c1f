#include "protocol/Text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <unordered_map>

namespace protocol {

std::atomic<int> LanguageFlag{0};

namespace {

// One conversion of `in` through a fresh descriptor; `bad` handles a byte iconv refuses.
template <typename OnBad>
std::string Convert(const char* to, const char* from, std::string_view in, OnBad bad)
{
    std::string out;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string(in);
    out.reserve(in.size() * 2);
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char buf[256];
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        const size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, static_cast<size_t>(dst - buf));
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL (cut sequence at the end): skip one byte.
            bad(out, static_cast<uint8_t>(*src));
            ++src;
            --left;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

} // namespace

std::string Utf8ToGbk(std::string_view utf8)
{
    // A refused UTF-8 sequence loses its lead byte to '?' and its continuation bytes.
    return Convert("GBK", "UTF-8", utf8, [](std::string& out, uint8_t b) {
        if ((b & 0xC0) != 0x80)
            out.push_back('?');
    });
}

std::string GbkToUtf8(std::string_view gbk)
{
    return Convert("UTF-8", "GBK", gbk, [](std::string& out, uint8_t b) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\x%02X", b);
        out += esc;
    });
}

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
    std::lock_guard<std::mutex> lock(mutex);
    return cache.emplace(text, std::move(gbk)).first->second;
}

std::string FormatText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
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

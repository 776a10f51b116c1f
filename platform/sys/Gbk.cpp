#include "platform/sys/Gbk.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iconv.h>

namespace platform {
namespace {

bool Ascii(std::string_view in)
{
    for (const char c : in)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// One converter per direction and thread, opened once (opening one costs far more than
// converting a short text).
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter()
    {
        if (Ok())
            iconv_close(cd_);
    }
    bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get()
    {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);   // the initial state
        return cd_;
    }

private:
    iconv_t cd_;
};

// Each direction's converter of the calling thread.
Converter& GbkToUtf8Converter()
{
    thread_local Converter converter("UTF-8", "GBK");
    return converter;
}

Converter& Utf8ToGbkConverter()
{
    thread_local Converter converter("GBK", "UTF-8");
    return converter;
}

// Converts with iconv; `bad` writes what stands for a byte that cannot be converted. Both
// encodings keep ASCII as it is, so an ASCII text needs no converter. With `used`, a
// character cut off at the end is left unconverted and `used` tells where it begins.
template <typename OnBad>
std::string Convert(Converter& (*converterOfThread)(), std::string_view in, OnBad bad, size_t* used = nullptr)
{
    if (used)
        *used = in.size();
    if (Ascii(in))
        return std::string(in);
    std::string out;
    Converter& converter = converterOfThread();
    if (!converter.Ok())
        return std::string(in);
    iconv_t cd = converter.Get();
    out.reserve(in.size() * 2);
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char buffer[256];
    while (left > 0) {
        char* dst = buffer;
        size_t room = sizeof buffer;
        const size_t rc = iconv(cd, &src, &left, &dst, &room);
        out.append(buffer, dst - buffer);
        if (rc == static_cast<size_t>(-1)) {
            if (errno == E2BIG)
                continue;
            if (errno == EINVAL && used) {
                *used = in.size() - left;
                break;
            }
            // EILSEQ or EINVAL (cut off at the end): mark the bad byte, go on after it.
            bad(out, static_cast<uint8_t>(*src));
            ++src;
            --left;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

// What GbkToUtf8 writes for a byte that is not GBK.
void BadByte(std::string& out, uint8_t b, BadGbk mode)
{
    if (mode == BadGbk::Question) {
        out.push_back('?');
        return;
    }
    char esc[8];
    std::snprintf(esc, sizeof esc, "\\x%02X", b);
    out += esc;
}

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int CompareBytes(const std::string& a, const std::string& b, bool foldCase)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        const bool lead = ca >= 0x81 && ca <= 0xFE;
        if (foldCase && ca < 0x80 && cb < 0x80) {
            if (ca >= 'A' && ca <= 'Z')
                ca = static_cast<unsigned char>(ca - 'A' + 'a');
            if (cb >= 'A' && cb <= 'Z')
                cb = static_cast<unsigned char>(cb - 'A' + 'a');
        }
        if (ca != cb)
            return Sign(static_cast<int>(ca) - static_cast<int>(cb));
        if (lead && i + 1 < n) {
            // the trail byte belongs to the same character
            ++i;
            if (a[i] != b[i])
                return Sign(static_cast<int>(static_cast<unsigned char>(a[i])) -
                            static_cast<int>(static_cast<unsigned char>(b[i])));
        }
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace

std::string GbkToUtf8(std::string_view gbk, BadGbk mode)
{
    return Convert(GbkToUtf8Converter, gbk, [mode](std::string& out, uint8_t b) { BadByte(out, b, mode); });
}

std::string GbkPieceToUtf8(std::string_view gbk, size_t& used, BadGbk mode)
{
    return Convert(GbkToUtf8Converter, gbk, [mode](std::string& out, uint8_t b) { BadByte(out, b, mode); }, &used);
}

std::string Utf8ToGbk(std::string_view utf8)
{
    // A refused sequence gives one '?' for its lead byte; its continuation bytes go with it.
    return Convert(Utf8ToGbkConverter, utf8, [](std::string& out, uint8_t b) {
        if ((b & 0xC0) != 0x80)
            out.push_back('?');
    });
}

int CompareGbk(std::string_view a, std::string_view b)
{
    return CompareBytes(Utf8ToGbk(a), Utf8ToGbk(b), false);
}

int CompareGbkNoCase(std::string_view a, std::string_view b)
{
    return CompareBytes(Utf8ToGbk(a), Utf8ToGbk(b), true);
}

} // namespace platform

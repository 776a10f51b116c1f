// GBK to UTF-8 on whatever bytes a device sends (AT texts, listing values, transparent
// data, version names), and back: the window always gets valid UTF-8, ASCII passes
// unchanged, a text without bad bytes comes back byte for byte, each bad byte becomes
// exactly one mark, and the comparisons of the sorted lists are orders.
//
// Input: any bytes; the first half is also compared with the second.
#include "FuzzText.h"
#include "platform/sys/Gbk.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool Ascii(std::string_view s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The two forms agree but for each bad byte, which is one '?' in `shown` and one "\xNN"
// in `escaped`: the number of bad bytes, or -1 when the forms disagree elsewhere.
long BadBytes(const std::string& shown, const std::string& escaped)
{
    long bad = 0;
    size_t j = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (j < escaped.size() && shown[i] == escaped[j]) {
            ++j;
        } else if (shown[i] == '?' && escaped.compare(j, 2, "\\x") == 0 && j + 4 <= escaped.size()) {
            ++bad;
            j += 4;
        } else {
            return -1;
        }
    }
    return j == escaped.size() ? bad : -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    const std::string gbk(reinterpret_cast<const char*>(data), size);
    using platform::BadGbk;
    const std::string shown = platform::GbkToUtf8(gbk, BadGbk::Question);
    const std::string escaped = platform::GbkToUtf8(gbk, BadGbk::Escape);
    if (!ValidUtf8(shown) || !ValidUtf8(escaped))
        std::abort();
    if (Ascii(gbk) && (shown != gbk || escaped != gbk))
        std::abort();
    const long bad = BadBytes(shown, escaped);
    if (bad < 0)
        std::abort();
    if (bad == 0 && platform::Utf8ToGbk(shown) != gbk)
        std::abort();
    // Back to GBK from any UTF-8, also broken: bytes the other way round take it.
    const std::string back = platform::Utf8ToGbk(gbk);
    if (!ValidUtf8(platform::GbkToUtf8(back)))
        std::abort();

    const std::string_view a(gbk.data(), size / 2), b(gbk.data() + size / 2, size - size / 2);
    for (int noCase = 0; noCase < 2; ++noCase) {
        const auto compare = noCase ? platform::CompareGbkNoCase : platform::CompareGbk;
        const int ab = compare(a, b);
        if (ab < -1 || ab > 1 || compare(b, a) != -ab || compare(a, a) != 0)
            std::abort();
    }
    return 0;
}

// The configuration listing parser and the reply-line search, whatever text the device
// answers: every value fits its field and ends in a NUL, the parse ends, a listing that
// does not parse leaves the table as it was, and an answer line found stands alone.
#include "configcmd/DTU.h"
#include "protocol/ReplyBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

bool SameItems(const ConfigItem* a, const ConfigItem* b)
{
    for (int i = 0; i < kConfigItemCount; ++i)
        if (std::strcmp(a[i].name, b[i].name) != 0 || std::strcmp(a[i].value, b[i].value) != 0 ||
            a[i].number != b[i].number || a[i].present != b[i].present)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    // The listing as the reply buffer hands it over: its bytes and a NUL.
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    static ConfigItem table[kConfigItemCount];
    static ConfigItem before[kConfigItemCount];
    std::memcpy(before, table, sizeof table);
    if (!CDTU::ParseWholeConfigListing(text.data(), table) && !SameItems(before, table))
        std::abort();
    for (const ConfigItem& item : table)
        if (std::memchr(item.name, 0, sizeof item.name) == nullptr ||
            std::memchr(item.value, 0, sizeof item.value) == nullptr)
            std::abort();

    const std::string_view reply(text.data(), size);
    const size_t at = protocol::FindReplyLine(reply, "OK");
    if (at != std::string_view::npos) {
        size_t begin = at;
        while (begin > 0 && reply[begin - 1] == ' ')
            --begin;
        if (reply.compare(at, 2, "OK") != 0 || (begin > 0 && reply[begin - 1] != '\n'))
            std::abort();
    }
    return 0;
}

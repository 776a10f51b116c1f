// The configuration listing parser, whatever text the device answers: every value fits
// its field and ends in a NUL, and the parse ends.
#include "configcmd/DTU.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    // The listing as the reply buffer hands it over: its bytes and a NUL.
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    static ConfigItem table[kConfigItemCount];
    (void)CDTU::ParseConfigListing(text.data(), table);
    for (const ConfigItem& item : table)
        if (std::memchr(item.name, 0, sizeof item.name) == nullptr ||
            std::memchr(item.value, 0, sizeof item.value) == nullptr)
            std::abort();
    return 0;
}

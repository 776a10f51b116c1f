#include "protocol/DeviceId.h"


namespace protocol {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int DeviceIdToKey(std::string_view text, DeviceKey& key)
{
    if (text.size() < 8)
        return 0;
    DeviceKey value = 0;
    for (size_t i = 0; i < 8; ++i) {
        const int v = HexValue(text[i]);
        if (v < 0)
            return 0;
        // Eight digits of four bits fill the 32 bits exactly. The result builds up in a local, so
        // a bad digit leaves `key` unchanged.
        value = (value << 4) | static_cast<DeviceKey>(v);
    }
    key = value;
    return 1;
}

bool CheckDeviceId(std::string_view text, DeviceKey& key)
{
    return text.size() == 8 && DeviceIdToKey(text, key) != 0;
}

void IdTextToBcd(std::string_view text, uint8_t out[4])
{
    // Leading decimal digits of at most the first 8 characters, as atoi reads them.
    char digits[9] = "00000000";
    int count = 0;
    while (count < 8 && count < static_cast<int>(text.size()) && text[count] >= '0' &&
           text[count] <= '9')
        ++count;
    // Right-align the digits: the same as printing the number with "%08d".
    for (int i = 0; i < count; ++i)
        digits[8 - count + i] = text[i];
    // For "12ab" two digits count, the buffer is "00000012" and the bytes are 00 00 00 12 in
    // hexadecimal.
    for (int pair = 0; pair < 4; ++pair) {
        const int hi = digits[2 * pair] - '0';
        const int lo = digits[2 * pair + 1] - '0';
        out[pair] = static_cast<uint8_t>(hi * 16 + lo);
    }
}

DeviceIdBcd IdTextToBcd(std::string_view text)
{
    DeviceIdBcd bcd{};
    IdTextToBcd(text, bcd.data());
    return bcd;
}

std::string KeyToIdText(DeviceKey key)
{
    // Eight lower-case hex digits, as "%8.8x" prints them: made for every record received.
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i, key >>= 4)
        text[static_cast<size_t>(i)] = kHex[key & 0xF];
    return text;
}

} // namespace protocol

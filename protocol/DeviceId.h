// The three forms of a device number and the conversions between them.
//   DeviceKey    : uint32_t, as the data service reports a connection (frame bytes 5-8, big-endian)
//   DeviceIdText : 8 lower-case hex digits ("%8.8x" of the key)
//   DeviceIdBcd  : the decimal reading of the text as "%08d", packed two digits a byte
// Free functions without state. Thread safe.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace protocol {

using DeviceKey = uint32_t;
using DeviceIdBcd = std::array<uint8_t, 4>;

// 1 with `key` set when the first 8 characters are hexadecimal digits (either case);
// 0 with `key` untouched otherwise. Characters after the eighth are ignored.
int DeviceIdToKey(std::string_view text, DeviceKey& key);

// The check of an ID that the operator typed or chose, made before anything is sent to
// it: exactly 8 characters that DeviceIdToKey accepts. True with `key` set; false with
// `key` untouched otherwise.
bool CheckDeviceId(std::string_view text, DeviceKey& key);

// Value of one hexadecimal digit (either case), or -1.
int HexValue(char c);

// The packed-decimal form of a text: its leading decimal digits (at most the first 8
// characters are looked at) read as a number, printed "%08d" and packed. A text that
// starts with anything but a digit gives 00 00 00 00.
void IdTextToBcd(std::string_view text, uint8_t out[4]);
DeviceIdBcd IdTextToBcd(std::string_view text);

// "%8.8x" of the key.
std::string KeyToIdText(DeviceKey key);

} // namespace protocol

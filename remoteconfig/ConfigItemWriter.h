// The configuration item writer's table: for every family of items its log format, its
// CDTU setter, the channel or index handed to the setter and the conversion of the value
// text. 67 families, 346 items between 4 and 422; every other item number has none.
//
// Pure data and functions without state. Thread safe.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "configcmd/DTU.h"

namespace remoteconfig {

// How the value text becomes the setter's argument.
enum class ValueConversion : uint8_t {
    Text,       // unchanged
    Decimal,    // signed 32-bit decimal reading, saturating
    Prefixed,   // unsigned 32-bit reading with a base prefix (0x hexadecimal, 0 octal), saturating
};

// Signed 32-bit decimal reading: leading white space, an optional sign, decimal digits up
// to the first other character; no digits give 0; beyond the range 2147483647 or -2147483648.
int32_t DecimalConversion(const char* text);
// Unsigned 32-bit reading with a base prefix: leading white space, an optional sign (a minus
// negates modulo 2^32), 0x/0X hexadecimal, another leading 0 octal, else decimal; reading
// stops at the first character that is not a digit of the base; no digits give 0; beyond
// 32 bits 4294967295.
uint32_t PrefixedConversion(const char* text);

// Calls the family's setter: the ID text, the channel or index (rows that take one) and the
// value, as text or as the converted number (its 32 bits; signed setters take them as int).
using ItemSetter = bool (*)(CDTU& dtu, const std::string& idText, int index, const std::string& text,
                            uint32_t number);

constexpr int kNoIndex = -1;

struct ItemFamily {
    int first;              // first and last item number
    int last;
    int indexBase;          // channel or index = item - indexBase; kNoIndex: the setter takes none
    const char* logFormat;  // "%d" (where the row has one) takes the index, "%s" the value text
    ValueConversion conversion;
    ItemSetter setter;
};

// Every family, in item order.
std::span<const ItemFamily> ItemFamilies();
// The family of an item number, or null.
const ItemFamily* FindItemFamily(int item);

// Room of the log line and of the AT text: 255 bytes (254 characters), 355 for item 315.
int ItemLineRoom(int item);

// The log line of an item for a value text; false (line empty) when the item has no
// family or when the line would not fit its room. The AT text of a row never needs more
// room than its log line: both carry the same command name, the AT text ends in CR LF or
// CR alone, and a converted number (at most 11 characters) is longer than its value text
// only for texts far shorter than any limit.
bool FormatItemLogLine(int item, const char* value, std::string& line);

} // namespace remoteconfig

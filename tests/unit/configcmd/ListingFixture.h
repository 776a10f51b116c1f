// A device listing in catalogue order, as a device prints it, and the values a parse
// of it must give. Shared by the parser's unit tests and the end-to-end test.
#pragma once

#include "configcmd/ConfigTable.h"
#include "tests/sim/ConfigDevice.h"

#include <string>

namespace configtest {

// The value the device prints for an item, without the characters the parser drops.
inline std::string PrintedValue(int item)
{
    switch (item) {
    case 17: return "TCP SERVER MODE";
    case 18: return "SMS ACTIVE";
    case 19: return "8-N-1";
    default: return "v" + std::to_string(item);
    }
}

// The value the table must hold after the parse (17 to 19 are rewritten).
inline std::string ParsedValue(int item)
{
    switch (item) {
    case 17: return "TCPSVR";
    case 18: return "SMSD";
    case 19: return "8N1";
    default: return PrintedValue(item);
    }
}

// The line of one item: label, blanks, value and the unit characters the parser drops.
inline std::string ItemLine(int item)
{
    return tessaly::sim::ListingLine(ConfigItemLabel(item),
                                     PrintedValue(item) + std::string(size_t(ListingDropCount(item)), 's'));
}

// Every item 0 to 422 but `skip` (-1: none), in catalogue order.
inline std::string FullListing(int skip = -1)
{
    std::string text;
    for (int i = 0; i < kLabelledItemCount; ++i) {
        if (i != skip)
            text += ItemLine(i);
    }
    return text;
}

} // namespace configtest

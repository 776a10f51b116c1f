/*
 * Turns an item number into the label that the listing parser searches for, and tells the parser
 * how many characters to cut from the end of that item's value. The first 98 labels are looked up
 * directly; later ones are found by walking runs of items and printing the channel number into a
 * pattern. Position in the two label arrays is the item number, so their order must match the
 * device's numbering. The lookups read only constant data, while the reset writes to the table its
 * caller passes.
 */
#include "configcmd/ConfigTable.h"

#include <cstdio>
#include <cstring>
#include <iterator>

// ResetConfigTable and the parsers work on a table passed as an argument, not on this one by name,
// which lets ParseWholeConfigListing use a scratch copy.
ConfigItem ConfigTable[kConfigItemCount];

namespace {

// Items 0 to 97, one label each.
const char* const kLeadingLabels[] = {
    "Access Point Name:",
    "Center call number",
    "PPP Authentication User Id",
    "PPP Authentication Password",
    "Total Servers",
    "Server's Ip",
    "Server1's Ip",
    "Server2's Ip",
    "Server3's Ip",
    "Server4's Ip",
    "Server's Port",
    "Server1's Port",
    "Server2's Port",
    "Server3's Port",
    "Server4's Port",
    "Secondary Server's Ip",
    "Secondary Server's Port",
    "Work Mode:",
    "Activate Method:",
    "Serial port commu mode",
    "Modem's ID number",
    "Modem's Phone Number",
    "Serial Baudrate",
    "Debug Level",
    "Deliver Recved Tcp Data Directly",
    "Should Return To Main Server",
    "Heartbeat poll time seconds:",
    "Dns Server's Ip:",
    "Second Dns Server's Ip:",
    "Dns Server1's Ip:",
    "Dns Server2's Ip:",
    "Dns Server3's Ip:",
    "Dns Server4's Ip:",
    "Sms Center :",
    "Tcp act poll time seconds:",
    "Control Phone No.:",
    "Sms Daemon Password:",
    "Custom Register Info:",
    "Custom Keep Online Info:",
    "Bytes Finish Interval(ms):",
    "Data Daemon PPP On Password:",
    "Data Daemon PPP Off Password:",
    "Link Fail Retry Times:",
    "Wait Time Between Dial Failures:",
    "Max Tcp Frame Len:",
    "Multi Server Reconnect Interval:",
    "module's power control:",
    "RTC time:",
    "RTC alarm 0:",
    "RTC alarm 1:",
    "RTC alarm 2:",
    "RTC alarm 3:",
    "RTC alarm 4:",
    "RTC alarm 5:",
    "RTC alarm 6:",
    "RTC alarm 7:",
    "RTC alarm 8:",
    "RTC alarm 9:",
    "GPS Server's Ip",
    "GPS Server's Port",
    "GPS transmit interval",
    "GPS work mode",
    "GPS transmit channel",
    "GPS GPRMC",
    "GPS GPVTG",
    "GPS GPGGA",
    "GPS GPGSA",
    "GPS GPGSV",
    "GPS GPGLL",
    "GPS euipment ID:",
    "ZigBee_NodeType :",
    "ZigBee_NetworkID :",
    "ZigBee_NodeAddr :",
    "ZigBee_TransAddr :",
    "ZigBee_RFpower :",
    "ZigBee_RFchannel :",
    "ZigBee_MacAckFlg :",
    "ZigBee_NetAckFlg :",
    "ZigBee_TransType :",
    "ZigBee_WorkMode :",
    "DTU SMS configure fun:",
    "DTU SMS configure password:",
    "DTU SMS configure wait time:",
    "Mobus workmode:",
    "Mobus address:",
    "ADC1 workmode:",
    "ADC2 workmode:",
    "DIO1 workmode:",
    "DIO2 workmode:",
    "DIO3 workmode:",
    "sms Phone1 No.:",
    "sms Phone2 No.:",
    "sms Phone3 No.:",
    "sms Phone4 No.:",
    "sms hex:",
    "sms backup function:",
    "Grps disconnet To Trigger Mode:",
    "Dtu No Receive Time:",
};
// A label added or lost above would shift the number of each one after it. Two swapped labels
// still pass this check.
static_assert(std::size(kLeadingLabels) == 98);

// Items from 98 on: a run of `count` items. A run of one is a plain label; a longer run
// is a per-channel (or per-socket) group whose pattern takes the number 1, 2, ...
struct LabelRun {
    int count;
    // A printf format with exactly one "%d" when count is above 1, otherwise plain text. The
    // trailing blanks belong to the label: the parser's search must match them too.
    const char* label;
};

// The first run covers 98 to 105, and each next one starts where the last ended. The 27 runs of
// eight before "Rtu work mode" put it at 98 + 216 = 314.
constexpr LabelRun kLaterRuns[] = {
    {8, "Rtu input io%d enable:    "},
    {8, "Rtu input io%d modbus correspond:    "},
    {8, "Rtu input io%d modbus 0 op:    "},
    {8, "Rtu input io%d alarm enable:    "},
    {8, "Rtu input io%d alarm op:    "},
    {8, "Rtu input io%d alarm text:    "},
    {8, "Rtu input io%d alarm NO:    "},
    {8, "Rtu output io%d enable:    "},
    {8, "Rtu output io%d modbus 1 op:    "},
    {8, "Rtu output io%d modbus 0 op:    "},
    {8, "Rtu output io%d modbus 1 freq:    "},
    {8, "Rtu output io%d modbus 0 freq:    "},
    {8, "Rtu output io%d default value:    "},
    {8, "Rtu adc ain%d enable:    "},
    {8, "Rtu adc ain%d decimal:    "},
    {8, "Rtu adc ain%d full value:    "},
    {8, "Rtu adc ain%d zero value:    "},
    {8, "Rtu adc ain%d input type:    "},
    {8, "Rtu adc ain%d full voltage:    "},
    {8, "Rtu adc ain%d zero voltage:    "},
    {8, "Rtu adc ain%d alarm enable:    "},
    {8, "Rtu adc ain%d get time:    "},
    {8, "Rtu adc ain%d lower value:    "},
    {8, "Rtu adc ain%d upper value:    "},
    {8, "Rtu adc ain%d alarm op:    "},
    {8, "Rtu adc ain%d alarm text:    "},
    {8, "Rtu adc ain%d alarm NO:    "},
    {1, "Rtu work mode:    "},
    {1, "Rtu admin NO:    "},
    {5, "Socket%d Function type:        "},
    {8, "Rtu input io%d modbus enable:    "},
    {8, "Rtu input io%d collect function:    "},
    {8, "Rtu input io%d get time:    "},
    {8, "Rtu input io%d report enable:    "},
    {8, "Rtu input io%d save enable:    "},
    {8, "Rtu adc ain%d modbus enable:    "},
    {8, "Rtu adc ain%d collect function:    "},
    {8, "Rtu adc ain%d report enable:    "},
    {8, "Rtu adc ain%d save enable:    "},
    {1, "Rtu counter enable:    "},
    {1, "Rtu counter alarm enable:    "},
    {1, "Rtu counter alarm text:    "},
    {1, "Rtu counter alarm NO:    "},
    {1, "Rtu counter upper value:    "},
    {1, "Rtu reprot enable:    "},
    {1, "Rtu reprot time:    "},
    {1, "Rtu save enable:    "},
    {1, "Rtu save time:    "},
    {8, "Rtu input io%d save address:    "},
    {8, "Rtu adc ain%d save address:    "},
    {1, "Rtu counter value:    "},
    {1, "Rtu counter way:    "},
    {1, "Rtu alarm upload type:    "},
    {1, "Rtu alarm continue time:    "},
    {1, "Rtu alarm upload number:    "},
};

constexpr int LaterRunTotal()
{
    int n = 0;
    for (const auto& run : kLaterRuns)
        n += run.count;
    return n;
}
// 98 + 325 = 423. A wrong count in a run would otherwise move later labels to wrong items.
static_assert(std::size(kLeadingLabels) + LaterRunTotal() == kLabelledItemCount);

} // namespace

// For item 107 the first run ends at 105, so first becomes 106; the second run holds the item, and
// 107 - 106 + 1 = 2 gives "Rtu input io2 modbus correspond:    ".
std::string ConfigItemLabel(int item)
{
    // An empty label would match at the start of any listing, so callers keep to labelled items
    // before searching.
    if (item < 0 || item >= kLabelledItemCount)
        return {};
    if (item < static_cast<int>(std::size(kLeadingLabels)))
        return kLeadingLabels[item];
    int first = static_cast<int>(std::size(kLeadingLabels));
    for (const auto& run : kLaterRuns) {
        if (item < first + run.count) {
            if (run.count == 1)
                return run.label;
            char label[kConfigNameRoom];
            std::snprintf(label, sizeof label, run.label, item - first + 1);
            return label;
        }
        first += run.count;
    }
    return {};
}

// ExtractItemValue subtracts this count from the line's length. For item 26, whose label has 28
// characters, a 33-character line without blanks before the value gives 33 - 28 - 3 = 2
// characters.
int ListingDropCount(int item)
{
    // Items 33 and 46 are left out of these ranges because they drop two characters, not three.
    if ((item >= 26 && item <= 32) || (item >= 34 && item <= 45) || (item >= 47 && item <= 57))
        return 3;
    if (item == 33 || item == 46 || item == 81 || item == 84)
        return 2;
    if (item == 82)
        return 1;
    return 0;
}

void ResetConfigTable(ConfigItem table[kConfigItemCount])
{
    for (int i = 0; i < kConfigItemCount; ++i) {
        // Clears the whole array, leaving an empty string, whereas a parse writes "No Exist" into
        // items it does not find.
        std::memset(table[i].value, 0, sizeof table[i].value);
        table[i].present = 0;
        table[i].number = kConfigNumberReset;
    }
}

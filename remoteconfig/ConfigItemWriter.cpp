/*
 * Maps a configuration item number to its command line and to the CDTU setter that carries it out.
 * One sorted table drives everything: FindItemFamily searches it, and FormatItemLogLine fills the
 * found row's format with the value text. The macros wrap setters of different argument shapes
 * into one function type, so a caller can use any row alike. The two conversion functions supply
 * the numbers for rows whose setter takes one; text rows pass the value through unchanged.
 */
#include "remoteconfig/ConfigItemWriter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/sys/Ini.h"

namespace remoteconfig {

// A null text counts as 0, the same result as a text without digits.
int32_t DecimalConversion(const char* text)
{
    return text ? platform::DecimalValue(text) : 0;
}

// Works like a C-style number reader, but clamps to 32 bits. "0x1F" gives 31, "010" gives 8, "12a"
// gives 12 and "-1" gives 4294967295.
uint32_t PrefixedConversion(const char* text)
{
    if (!text)
        return 0;
    // isspace and isxdigit need values in the unsigned char range; a plain char above 127 could be
    // negative.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (std::isspace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    unsigned base = 10;
    // The prefix counts only when a hexadecimal digit follows. "0x" alone falls to the octal
    // branch, reads the 0, stops at the x and gives 0. The tests run left to right, so p[2] is not
    // read past the terminating NUL.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(p[2])) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        // The leading 0 is not skipped, as it is a valid octal digit that adds nothing. "08"
        // therefore stops at the 8 and gives 0.
        base = 8;
    }
    uint64_t value = 0;
    bool overflow = false;
    for (;; ++p) {
        unsigned digit;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            digit = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            digit = *p - 'A' + 10;
        else
            break;
        // Letters up to F are recognised in every base, so this test is what ends a decimal or
        // octal number at them.
        if (digit >= base)
            break;
        // value is at most UINT32_MAX before each step, so the product by 16 plus a digit fits in
        // 64 bits and cannot wrap.
        value = value * base + digit;
        if (value > UINT32_MAX) {
            // The flag lets a saturated result bypass the minus sign below; negating 4294967295
            // modulo 2^32 would otherwise give 1.
            overflow = true;
            value = UINT32_MAX;
        }
    }
    if (overflow)
        return UINT32_MAX;
    const uint32_t result = static_cast<uint32_t>(value);
    // Unsigned subtraction wraps by definition, so the negation is well defined for every value, 0
    // included.
    return negative ? static_cast<uint32_t>(0u - result) : result;
}

namespace {

using C = ValueConversion;

// The setter call of each argument shape (after the ID text, which every setter takes first).
#define TEXT(setter) [](CDTU& d, const std::string& id, int, const std::string& t, uint32_t) { return d.setter(id, t); }
// The number arrives as raw 32 bits, and the cast restores the sign: 4294967295 reaches the setter
// as -1.
#define SIGNED(setter) \
    [](CDTU& d, const std::string& id, int, const std::string&, uint32_t n) { return d.setter(id, static_cast<int>(n)); }
#define UNSIGNED(setter) [](CDTU& d, const std::string& id, int, const std::string&, uint32_t n) { return d.setter(id, n); }
// These setters take the index last, after the value.
#define INDEXED_TEXT(setter) \
    [](CDTU& d, const std::string& id, int i, const std::string& t, uint32_t) { return d.setter(id, t, i); }
#define INDEXED_SIGNED(setter) \
    [](CDTU& d, const std::string& id, int i, const std::string&, uint32_t n) { return d.setter(id, static_cast<int>(n), i); }
// These setters take the channel before the value, the reverse of the INDEXED shapes. Where both
// are integers, a row with the wrong macro can still compile and would swap channel and value, so
// check the setter's declaration when adding a row.
#define CHANNEL_TEXT(setter) \
    [](CDTU& d, const std::string& id, int i, const std::string& t, uint32_t) { return d.setter(id, i, t); }
#define CHANNEL_SIGNED(setter) \
    [](CDTU& d, const std::string& id, int i, const std::string&, uint32_t n) { return d.setter(id, i, static_cast<int>(n)); }
// No cast here: a negative number from a Decimal row arrives as its large unsigned equivalent.
#define CHANNEL_UNSIGNED(setter) \
    [](CDTU& d, const std::string& id, int i, const std::string&, uint32_t n) { return d.setter(id, i, n); }

// Short form for rows whose format holds only "%s". A row with a real base needs "%d" before "%s",
// because FormatItemLogLine chooses its arguments by this field alone. Rows must stay sorted and
// must not overlap, as FindItemFamily does a binary search.
constexpr int N = kNoIndex;

// first, last, index base, log format, conversion, setter
const ItemFamily kFamilies[] = {
    {4, 4, N, "at+svrcnt=%s\r\n", C::Text, TEXT(SetServerCount)},
    {5, 5, N, "at+ipad=%s\r\n", C::Text, TEXT(SetServerIp)},
    {6, 9, 5, "at+ipad%d=%s\r\n", C::Text, INDEXED_TEXT(SetServerIpN)},
    {10, 10, N, "at+port=%s\r\n", C::Prefixed, SIGNED(SetServerPort)},
    {11, 14, 10, "at+port%d=%s\r\n", C::Prefixed, INDEXED_SIGNED(SetServerPortN)},
    {15, 15, N, "at+ipsec=%s\r\n", C::Text, TEXT(SetSecondaryServerIp)},
    {16, 16, N, "at+ptsec=%s\r\n", C::Prefixed, SIGNED(SetSecondaryServerPort)},
    {83, 83, N, "at+mbmode=%s\r\n", C::Decimal, SIGNED(SetModbusMode)},
    {84, 84, N, "at+mbaddress=%s\r\n", C::Text, TEXT(SetModbusAddress)},
    {90, 93, 89, "at+phone%d=%s\r\n", C::Text, INDEXED_TEXT(SetSmsPhone)},
    {94, 94, N, "at+hexsms=%s\r\n", C::Decimal, SIGNED(SetSmsHex)},
    {95, 95, N, "AT+OPENSMSBCKP=%s\r\n", C::Decimal, SIGNED(SetSmsBackup)},
    {98, 105, 97, "AT+RTUINIOEN%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetInputEnable)},
    {106, 113, 105, "AT+RTUINIOMB%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetInputModbusCorrespond)},
    {114, 121, 113, "AT+RTUINIOZERO%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetInputZeroOp)},
    {122, 129, 121, "AT+RTUINIOLRMEN%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetInputAlarmEnable)},
    {130, 137, 129, "AT+RTUINIOLRMOP%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetInputAlarmOp)},
    {138, 145, 137, "AT+RTUINIOLRMTXT%d=%s\r\n", C::Text, CHANNEL_TEXT(SetInputAlarmText)},
    {146, 153, 145, "AT+RTUINIOSETLRMNO%d=%s\r\n", C::Text, CHANNEL_TEXT(SetInputAlarmNumbers)},
    {154, 161, 153, "AT+RTUOUTIOEN%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetOutputEnable)},
    {162, 169, 161, "AT+RTUOUTIOONE%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetOutputOneOp)},
    {170, 177, 169, "AT+RTUOUTIOZERO%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetOutputZeroOp)},
    {178, 185, 177, "AT+RTUOUTIOONEFREQ%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetOutputOneFreq)},
    {186, 193, 185, "AT+RTUOUTIOZEROFREQ%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetOutputZeroFreq)},
    {194, 201, 193, "AT+RTUOUTIODEFVAL%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetOutputDefaultValue)},
    {202, 209, 201, "AT+RTUADCEN%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetAdcEnable)},
    {210, 217, 209, "AT+RTUADCDECIMAL%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetAdcDecimal)},
    {218, 225, 217, "AT+RTUADCFULLVAL%d=%s\r\n", C::Text, CHANNEL_TEXT(SetAdcFullValue)},
    {226, 233, 225, "AT+RTUADCZEROVAL%d=%s\r\n", C::Text, CHANNEL_TEXT(SetAdcZeroValue)},
    {234, 241, 233, "AT+RTUADCINTYPE%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetAdcInputType)},
    {242, 249, 241, "AT+RTUADCFULLVORA%d=%s\r\n", C::Decimal, CHANNEL_UNSIGNED(SetAdcFullVoltage)},
    {250, 257, 249, "AT+RTUADCZEROVORA%d=%s\r\n", C::Decimal, CHANNEL_UNSIGNED(SetAdcZeroVoltage)},
    {258, 265, 257, "AT+RTUADCLRMEN%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetAdcAlarmEnable)},
    {266, 273, 265, "AT+RTUADCTIME%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetAdcGetTime)},
    {274, 281, 273, "AT+RTUADCLOWERVAL%d=%s\r\n", C::Text, CHANNEL_TEXT(SetAdcLowerValue)},
    {282, 289, 281, "AT+RTUADCUPPERVAL%d=%s\r\n", C::Text, CHANNEL_TEXT(SetAdcUpperValue)},
    {290, 297, 289, "AT+RTUADCLRMOP%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetAdcAlarmOp)},
    {298, 305, 297, "AT+RTUADCLRMTXT%d=%s\r\n", C::Text, CHANNEL_TEXT(SetAdcAlarmText)},
    {306, 313, 305, "AT+RTUADCSETLRMNO%d=%s\r\n", C::Text, CHANNEL_TEXT(SetAdcAlarmNumbers)},
    {314, 314, N, "AT+RTUWRKMDE=%s\r\n", C::Decimal, SIGNED(SetRtuWorkMode)},
    {315, 315, N, "AT+RTUSETADMINNO=%s\r\n", C::Text, TEXT(SetAdminNumbers)},
    {316, 320, 315, "AT+SOCKETFUN%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetSocketFunction)},
    {321, 328, 320, "AT+RTUINIOMBEN%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetInputModbusEnable)},
    {329, 336, 328, "AT+RTUINIOFUN%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetInputCollectFunction)},
    {337, 344, 336, "AT+RTUINIOTIME%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetInputGetTime)},
    {345, 352, 344, "AT+RTUINIOREPORTEN%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetInputReportEnable)},
    {353, 360, 352, "AT+RTUINIOSAVEEN%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetInputSaveEnable)},
    {361, 368, 360, "AT+RTUADCMBEN%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetAdcModbusEnable)},
    {369, 376, 368, "AT+RTUADCFUN%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetAdcCollectFunction)},
    {377, 384, 376, "AT+RTUADCREPORTEN%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetAdcReportEnable)},
    {385, 392, 384, "AT+RTUADCSAVEEN%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetAdcSaveEnable)},
    {393, 393, N, "AT+RTUCOUNTEREN=%s\r\n", C::Decimal, SIGNED(SetCounterEnable)},
    {394, 394, N, "AT+RTUCOUNTERLRMREN=%s\r\n", C::Decimal, SIGNED(SetCounterAlarmEnable)},
    {395, 395, N, "AT+RTUCOUNTERLRMTXT=%s\r\n", C::Text, TEXT(SetCounterAlarmText)},
    {396, 396, N, "AT+RTUCOUNTERSETLRMNO=%s\r\n", C::Text, TEXT(SetCounterAlarmNumbers)},
    {397, 397, N, "AT+RTUCOUNTERUPVAL=%s\r\n", C::Text, TEXT(SetCounterUpperValue)},
    {398, 398, N, "AT+RTUREPORTEN=%s\r\n", C::Decimal, SIGNED(SetReportEnable)},
    {399, 399, N, "AT+RTUREPORTTIME=%s\r\n", C::Decimal, SIGNED(SetReportTime)},
    {400, 400, N, "AT+RTUSAVEEN=%s\r\n", C::Decimal, SIGNED(SetSaveEnable)},
    {401, 401, N, "AT+RTUSAVETIME=%s\r\n", C::Decimal, SIGNED(SetSaveTime)},
    {402, 409, 401, "AT+RTUINIOSAVEADDR%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetInputSaveAddress)},
    {410, 417, 409, "AT+RTUADCSAVEADDR%d=%s\r\n", C::Decimal, CHANNEL_SIGNED(SetAdcSaveAddress)},
    {418, 418, N, "AT+RTUCOUNTERVAL=%s\r\n", C::Text, TEXT(SetCounterValue)},
    {419, 419, N, "AT+RTUCOUNTERWAY=%s\r\n", C::Decimal, SIGNED(SetCounterWay)},
    {420, 420, N, "AT+RTULRMUPLOADE=%s\r\n", C::Decimal, SIGNED(SetAlarmUploadType)},
    {421, 421, N, "AT+RTULRMTIME=%s\r\n", C::Prefixed, UNSIGNED(SetAlarmContinueTime)},
    {422, 422, N, "AT+RTULRMNUM=%s\r\n", C::Decimal, SIGNED(SetAlarmUploadNumber)},
};

#undef TEXT
#undef SIGNED
#undef UNSIGNED
#undef INDEXED_TEXT
#undef INDEXED_SIGNED
#undef CHANNEL_TEXT
#undef CHANNEL_SIGNED
#undef CHANNEL_UNSIGNED

} // namespace

// The span refers to the static table, so it stays valid for the whole run of the program.
std::span<const ItemFamily> ItemFamilies()
{
    return kFamilies;
}

// Finds the first row whose last item is not below the number, then checks that the row really
// starts at or before it. Item 8 lands on the row 6..9 and is accepted.
const ItemFamily* FindItemFamily(int item)
{
    const auto it = std::lower_bound(std::begin(kFamilies), std::end(kFamilies), item,
                                     [](const ItemFamily& f, int n) { return f.last < n; });
    // The numbering has gaps. Item 50 lands on the row 83..83 and is refused because 50 is below
    // 83; item 423 runs past the last row.
    if (it == std::end(kFamilies) || item < it->first)
        return nullptr;
    return &*it;
}

// The room includes the terminating NUL, so the longest line is one character shorter.
int ItemLineRoom(int item)
{
    return item == 315 ? kAdminTextRoom : kAtTextRoom;
}

bool FormatItemLogLine(int item, const char* value, std::string& line)
{
    // Cleared first so that every failure leaves the line empty. The value must therefore not
    // point into the line's own buffer.
    line.clear();
    const ItemFamily* family = FindItemFamily(item);
    if (!family || !value)
        return false;
    const int room = ItemLineRoom(item);
    std::string buffer(static_cast<size_t>(room), '\0');
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    // The format comes from the table, not from a literal, hence the silenced warnings. Passing an
    // index to a format without "%d" would make "%s" read an integer as a pointer, so the two
    // cases need separate calls. Item 12 with base 10 and value "5000" gives "at+port2=5000" and
    // CR LF.
    const int n = family->indexBase == kNoIndex
                      ? std::snprintf(buffer.data(), buffer.size(), family->logFormat, value)
                      : std::snprintf(buffer.data(), buffer.size(), family->logFormat, item - family->indexBase, value);
#pragma GCC diagnostic pop
    // snprintf returns the length the full text would have had, so a result equal to the room
    // already means that the last character was cut off. A shortened command is refused rather
    // than returned.
    if (n < 0 || n >= room)
        return false;
    // Drops the NUL and the unused filler, so the string's size matches its text.
    buffer.resize(static_cast<size_t>(n));
    line = std::move(buffer);
    return true;
}

} // namespace remoteconfig
